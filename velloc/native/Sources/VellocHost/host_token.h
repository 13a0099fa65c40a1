// The token that guards the host's RPC route: where it is read from and how it is compared.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace host {

// The most bytes a token file may hold.
constexpr std::size_t kMaxTokenFileBytes = 4096;

// What reading the token file gave: the token, or why there is none.
struct TokenFile {
  std::optional<std::string> token;  // the content trimmed of white space and line breaks
  std::string refusal;               // when there is no token: what was wrong
};

// Reads "<home>/.velloc/host-token" only when no other user can have planted or read it: the
// directory ".velloc" must be a real directory (no symbolic link) owned by the user with no
// permission for group or others, and "host-token" a regular file (no symbolic link, FIFO or
// device) owned by the user, with no permission for group or others, of at most
// kMaxTokenFileBytes, valid UTF-8. Nothing is ever waited on: the file is opened non-blocking and
// only after it was seen to be a regular file. Never creates, writes or caches anything.
TokenFile readTokenFile(const std::string& home);

// The token of the user's home directory ($HOME, else the password database), read afresh on every
// call by readTokenFile. None when the file is missing or refused.
std::optional<std::string> expectedToken();

// Compares a presented token with the expected one in time that does not depend on where they
// differ.
bool tokensMatch(const std::string& presented, const std::string& expected);

}  // namespace host
