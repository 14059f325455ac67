// The self-updater: one manifest endpoint, one public key, both fixed when
// the program is built. The settings page drives it through the shell; the
// core never calls it.
//
// Manifest (JSON): {"version": "1.6.0", "notes": "…", "pub_date": "…",
//   "platforms": {"linux-x86_64": {"url": "https://…", "signature": "…"}}}
// where signature is a minisign signature file of the download, as text or
// in Base64, its trusted comment naming the version, platform and file (see
// install_update). The download is the program itself.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

struct UpdaterConfig {
  std::string endpoint;    // "https://<host>/ostrel/latest.json"; empty when no host is set
  std::string public_key;  // minisign public key, 152 characters of Base64
  std::string platform;    // the manifest's key for this build, e.g. "linux-x86_64"
};

// The build's values (OSTREL_UPDATE_HOST, OSTREL_UPDATE_PUBKEY), each
// overridden by the environment variable of the same name, read once at the
// first call (start-up); nothing a page sends can change them.
const UpdaterConfig& updater_config();
UpdaterConfig make_updater_config(std::string_view host, std::string_view public_key);

struct UpdateInfo {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
};

// -1, 0 or 1; nullopt when either is not a version "MAJOR.MINOR.PATCH" with
// an optional "v" in front, "-pre-release" and "+build".
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The manifest's entry for this platform when its version is newer than
// current; nullopt when it is the same or older.
std::expected<std::optional<UpdateInfo>, std::string> check_for_update(const UpdaterConfig& config,
                                                                       std::string_view current);

// Downloads the update, checks its signature against the configured key and
// puts it in place of program: a complete new file in the same folder,
// renamed over the old one. The signature's trusted comment must name the
// manifest's version, this platform and the download's file name
// ("version:1.6.0 platform:linux-x86_64 file:ostrel"), and that version must
// be newer than current. On any failure program is left as it was.
std::expected<void, std::string> install_update(const UpdaterConfig& config, const UpdateInfo& update,
                                                const std::filesystem::path& program, std::string_view current);

}  // namespace ostrel
