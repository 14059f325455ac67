// GNOME (Mutter) has no screencopy, layer shell, data control or key
// bindings for clients: the grab goes through the Screenshot portal, the
// overlays are fullscreen toplevels, the keys are GNOME's own custom
// shortcuts running Ostrel's command line (or the GlobalShortcuts portal
// where the portal has it).
#pragma once

#include <chrono>
#include <optional>
#include <set>

#include "platform/linux/wayland/wayland_desktop.h"

namespace ostrel {

// GNOME's desktop: XDG_CURRENT_DESKTOP names it, or org.gnome.Shell is on the bus.
bool is_gnome_session();

// The desktop's facilities on GNOME (gnome_facilities.cpp).
void install_gnome_facilities(LinuxDesktop& d);

// ---------------------------------------------------------------- the portal

enum class Permission { Unknown, Yes, No };
// What the permission store holds for Ostrel's non-interactive screenshots.
Permission screenshot_permission();
// The text told when the portal refuses, with how to allow it later.
std::string screenshot_refusal_text();
// One Screenshot portal call (interactive=false); the path of the file it
// wrote, or the Uzbek error. Waits at most `wait` (the first one asks the user).
std::expected<std::string, std::string> portal_screenshot(std::chrono::milliseconds wait);
// Whether the portal offers an interface (its "version" property answers).
bool portal_has(const char* interface);
// The file the portal named, read and removed: only a regular file of this
// user's, under one of the user's own folders.
std::expected<std::vector<uint8_t>, std::string> take_portal_file(const std::string& path,
                                                                  const std::vector<std::filesystem::path>& folders);

// ---------------------------------------------------------------- screens

// Monitors from wl_output/xdg-output; one portal shot per capture cycle,
// cropped per monitor at its physical size.
struct GnomeScreens : WaylandScreens {
  std::expected<RgbaImage, std::string> grab(const Monitor& m) override;
  // The portal reads what is shown: a uniform frame is a uniform screen.
  bool grabs_can_be_blank() override { return false; }

  std::mutex shot_mutex;
  std::optional<RgbaImage> shot;
  std::chrono::steady_clock::time_point shot_at;
  std::set<std::string> served;  // monitors given a crop of this shot
};

// The monitor's part of a shot of the whole desktop (`all`: every monitor).
std::expected<RgbaImage, std::string> crop_monitor(const RgbaImage& shot, const std::vector<Monitor>& all,
                                                   const Monitor& m);

// ---------------------------------------------------------------- keys

// GNOME's accelerator (<Control>Print) for Ostrel's (Ctrl+PrintScreen).
std::expected<std::string, std::string> gnome_accelerator(const std::string& accelerator);

// Ostrel's custom shortcuts in GNOME's settings: the two slots' entries
// (command, accelerator). Empty accelerator: that slot's entry goes.
struct GnomeShortcut {
  std::string id;          // ostrel-new-region, ostrel-last-region
  std::string command;
  std::string binding;     // GNOME's form; empty when not bound
};
bool gnome_shortcuts_available();
std::vector<GnomeShortcut> gnome_shortcuts_read();
Status gnome_shortcuts_write(const std::vector<GnomeShortcut>& wanted);
// The shell operation behind the settings page's GNOME block: null where it
// does not apply; {bound, status} after adding (bind true) or removing
// (bind false) Ostrel's entries, or just the state.
Json gnome_shortcuts_operation(const std::string& program, const Json& args);

// A hotkey is "registered" when Ostrel's GNOME shortcut binds its chord;
// else the status says how to add it. Once the user has let Ostrel add its
// shortcuts, a key changed in Ostrel's settings becomes its shortcut's key.
struct GnomeHotkeys : Hotkeys {
  Status unregister_all() override { return {}; }
  Status register_hotkey(const std::string& accelerator, HotkeyHandler handler) override;
  Status register_hotkey_for(HotkeyRole role, const std::string& accelerator, HotkeyHandler handler) override;
};

}  // namespace ostrel
