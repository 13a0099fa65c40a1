// The token that guards the host's RPC route: where it is read from and how it is compared.
#pragma once

#include <optional>
#include <string>

namespace host {

// The token in ".velloc/host-token" under the user's home directory ($HOME, else the password
// database), trimmed of white space and line breaks. None when the file is missing, unreadable or
// not UTF-8. Read afresh on every call; never created or cached.
std::optional<std::string> expectedToken();

// Compares a presented token with the expected one in time that does not depend on where they
// differ.
bool tokensMatch(const std::string& presented, const std::string& expected);

}  // namespace host
