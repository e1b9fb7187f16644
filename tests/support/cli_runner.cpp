// The host-independent part of the runner: files, trees and the tools' paths.
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "cli_runner.h"
#include "host.h"

namespace d88test {

namespace fs = std::filesystem;

TempFolder::~TempFolder() {
  std::error_code ec;
  // Tests may leave folders without write permission behind.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file.good()) throw std::runtime_error("cannot write " + path.u8string());
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.u8string());
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::map<std::string, Bytes> Tree(const fs::path& root) {
  std::map<std::string, Bytes> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
    // Lexical: fs::relative would resolve a link and list it under its target.
    const std::string relative = it->path().lexically_relative(root).generic_u8string();
    if (it->is_symlink()) {
      tree[relative + "@"] = {};
    } else if (it->is_directory()) {
      tree[relative + "/"] = {};
    } else if (it->is_fifo()) {
      tree[relative + "|"] = {};
    } else if (it->is_socket()) {
      tree[relative + "="] = {};
    } else if (!it->is_regular_file()) {
      tree[relative + "!"] = {};
    } else {
      tree[relative] = ReadBytes(it->path());
    }
  }
  return tree;
}

std::string D88tsPath() { return D88TS_PATH; }
std::string D88cpmPath() { return D88CPM_PATH; }
std::string D88xPath() { return D88X_PATH; }
std::string D88fatPath() { return D88FAT_PATH; }

std::string ShownName(const std::string& tool) {
  if (!d88::host::kUnicodeNames) return tool;
  std::string name = tool.substr(tool.find_last_of("\\/:") + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
    name.resize(name.size() - 4);
  return name;
}

}  // namespace d88test
