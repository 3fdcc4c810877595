#pragma once
// What the session model's files share: the program's places below the world's root, paths
// relative to it, and the digests and ciphers of contents.
#include <filesystem>
#include <fstream>
#include <string>

#include "common/md5.h"
#include "text/text.h"
#include "engine/rc4.h"
#include "platform/log_code_page.h"

namespace qerith::e2e::session {

namespace fs = std::filesystem;

// The program's places, as CliRunner's home lays them out.
inline const std::string kDocuments = "home/Documents";
inline const std::string kSettingsFolder = "home/Documents/tovrel/soft";
inline const std::string kLogFolder = "home/Documents/tovrel/soft/Fendari";
inline const std::string kLogName = "加密日志.ini";
inline const std::string kSettingsName = "pz.ini";
// The user's key for age files beside the name log: the protected identity and its recipient.
inline const std::string kAgeKeyName = "强加密密钥.age";
inline const std::string kAgeRecipientName = "强加密公钥.txt";

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The digest that the name log and the checks key ".dlx" files by.
inline std::string Digest(const std::string& bytes) { return DigestText(bytes.data(), bytes.size()); }

// Keyed as the program keys it: with the password's bytes in the name log's code page.
inline std::string Cipher(const std::string& bytes, const Text& password) {
  Bytes out = Rc4Transform(Bytes(bytes.begin(), bytes.end()), platform::CipherKeyOfPassword(password));
  return std::string(out.begin(), out.end());
}

// Of paths relative to the world's root, with "/" between their parts.
inline std::string ParentOf(const std::string& path) { return fs::path(path).parent_path().string(); }
inline std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

inline bool Under(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

inline bool IsEncryptedName(const std::string& path) { return EndsWith(NameOf(path), ".dlx"); }
inline bool IsAgeName(const std::string& path) { return EndsWith(NameOf(path), ".age"); }

}  // namespace qerith::e2e::session
