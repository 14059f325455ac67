// Start at sign-in: an XDG autostart entry that runs this very program with
// no arguments, so an automatic start looks like a manual one.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/common/files.h"
#include "core/common/os_error.h"
#include "platform/linux/linux_desktop.h"

namespace ostrel {

namespace {

std::filesystem::path entry_path() {
  Folders f = xdg_folders();
  std::filesystem::path config = f.config ? *f.config : f.temp;
  return config / "autostart" / "com.maralvetisko.ostrel.desktop";
}

// Exec= quoting of the desktop entry format.
std::string exec_quoted(const std::string& path) {
  bool plain = path.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string::npos;
  if (plain) return path;
  std::string q = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += "\\\\";
    if (c == '%') q += '%';
    q += c;
  }
  return q + "\"";
}

}  // namespace

Status DesktopAutostart::enable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(os_error_text(ec));
  auto path = entry_path();
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(os_error_text(ec));
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Ostrel\n"
      "Comment=Screenshot and annotation tool\n"
      "Exec=" + exec_quoted(exe.string()) + "\n"
      "Icon=com.maralvetisko.ostrel\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  // Through the core's writer: its descriptor is close-on-exec.
  if (auto w = write_file(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}); !w)
    return std::unexpected(os_error_text(w.error()));
  return {};
}

Status DesktopAutostart::disable() {
  std::error_code ec;
  std::filesystem::remove(entry_path(), ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return {};
}

std::expected<bool, std::string> DesktopAutostart::is_enabled() {
  std::error_code ec;
  bool there = std::filesystem::exists(entry_path(), ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return there;
}

}  // namespace ostrel
