#include "platform/linux/desktop_entries.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> splitColons(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool isUsableEntry(const std::string& file) {
  auto entry = readDesktopEntry(file);
  return entry && !entry->hidden && entry->type == "Application";
}

// The value escapes of the format: \s \n \t \r \\.
std::string unescapeValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char next = value[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

// `word` with its field codes removed; whether anything but field codes was in it.
bool removeFieldCodes(const std::string& word, std::string* out) {
  out->clear();
  bool onlyCodes = true;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 1 < word.size()) {
      ++i;
      if (word[i] == '%') {
        *out += '%';
        onlyCodes = false;
      }
      continue;  // any other field code expands to nothing here
    }
    *out += word[i];
    onlyCodes = false;
  }
  return !onlyCodes;
}

}  // namespace

std::vector<std::string> applicationDirectories() {
  std::vector<std::string> dirs;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome)
    dirs.push_back(std::string(dataHome) + "/applications");
  else if (home && *home)
    dirs.push_back(std::string(home) + "/.local/share/applications");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  for (const std::string& d :
       splitColons(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share"))
    dirs.push_back(d + "/applications");
  return dirs;
}

std::optional<std::string> desktopFileForId(const std::string& requested) noexcept {
  std::string id = requested;
  if (id.size() > 8 && id.compare(id.size() - 8, 8, ".desktop") == 0) id.resize(id.size() - 8);
  // A desktop-file id is a file name: no separators, no NUL, not hidden, no parent steps.
  if (id.empty() || id[0] == '.' || id.find('/') != std::string::npos ||
      id.find('\0') != std::string::npos || id.find("..") != std::string::npos)
    return std::nullopt;
  const std::string fileName = id + ".desktop";
  for (const std::string& dir : applicationDirectories()) {
    std::error_code ec;
    fs::path direct = fs::path(dir) / fileName;
    if (fs::is_regular_file(direct, ec)) {
      if (isUsableEntry(direct)) return direct.string();
      continue;
    }
    // Entries in subdirectories have ids with "-" in place of each "/".
    if (id.find('-') == std::string::npos || !fs::is_directory(dir, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it.depth() > 4) it.disable_recursion_pending();
      if (!it->is_regular_file(ec) || it->path().extension() != ".desktop") continue;
      std::string relative = fs::relative(it->path(), dir, ec).string();
      for (char& c : relative)
        if (c == '/') c = '-';
      if (relative == fileName && isUsableEntry(it->path())) return it->path().string();
    }
  }
  return std::nullopt;
}

std::optional<DesktopEntry> readDesktopEntry(const std::string& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  DesktopEntry entry;
  bool inGroup = false, seen = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      seen = seen || inGroup;
      continue;
    }
    if (!inGroup) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    size_t valueStart = line.find_first_not_of(' ', eq + 1);
    std::string value = valueStart == std::string::npos ? "" : line.substr(valueStart);
    if (key == "Type") entry.type = value;
    if (key == "Exec") entry.exec = value;
    if (key == "Path") entry.path = unescapeValue(value);
    if (key == "Hidden") entry.hidden = value == "true";
  }
  if (!seen) return std::nullopt;
  return entry;
}

std::optional<std::vector<std::string>> execArguments(const std::string& exec) {
  const std::string text = unescapeValue(exec);
  std::vector<std::string> args;
  std::string word;
  bool inWord = false, quoted = false, wordWasQuoted = false;
  auto finish = [&]() {
    if (!inWord) return;
    std::string cleaned;
    if (wordWasQuoted) {
      // Inside quotes field codes are not expanded; only "%%" keeps its meaning as one "%".
      removeFieldCodes(word, &cleaned);
      args.push_back(cleaned);
    } else if (removeFieldCodes(word, &cleaned)) {
      args.push_back(cleaned);
    }
    word.clear();
    inWord = wordWasQuoted = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < text.size() &&
                 (text[i + 1] == '"' || text[i + 1] == '`' || text[i + 1] == '$' ||
                  text[i + 1] == '\\')) {
        word += text[++i];
      } else {
        word += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      finish();
      continue;
    }
    inWord = true;
    if (c == '"') {
      quoted = wordWasQuoted = true;
      continue;
    }
    word += c;
  }
  if (quoted) return std::nullopt;
  finish();
  if (args.empty() || args[0].empty()) return std::nullopt;
  return args;
}

}  // namespace platform::linux_desktop
