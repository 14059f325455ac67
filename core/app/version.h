// Who the program is: its identifier, name and version. The version is the
// build's (the project version in CMakeLists.txt).
#pragma once

namespace ostrel {

inline constexpr const char* kAppIdentifier = "com.maralvetisko.ostrel";
inline constexpr const char* kProductName = "Ostrel";
inline constexpr const char* kAppVersion = OSTREL_VERSION;

}  // namespace ostrel
