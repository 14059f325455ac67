// The self-updater as the settings page reaches it: check, then download,
// verify and install over the running program; the page asks for the
// restart itself.
#include "core/app/version.h"
#include "core/update/updater.h"
#include "platform/linux/linux_desktop.h"

namespace ostrel {

bool updater_operation(LinuxProgram& program, const std::string& op,
                       std::function<void(std::expected<Json, std::string>)> reply) {
  if (op != "updater_check" && op != "updater_install") return false;
  const bool install = op == "updater_install";
  program.spawn_task(Work::network, [&program, install, reply = std::move(reply)] {
    std::expected<Json, std::string> result = Json(nullptr);
    auto found = check_for_update(updater_config(), kAppVersion);
    if (!found) {
      result = std::unexpected(found.error());
    } else if (!install) {
      if (*found) result = Json{{"version", (*found)->version}};
    } else if (!*found) {
      result = std::unexpected(std::string("o'rnatiladigan yangilanish yo'q"));
    } else if (program.program_path.empty()) {
      result = std::unexpected(std::string("yangilanishni o'rnatib bo'lmadi: dastur fayli aniqlanmadi"));
    } else if (auto done = install_update(updater_config(), **found, program.program_path, kAppVersion); !done) {
      result = std::unexpected(done.error());
    }
    program.run_on_main([reply, result = std::move(result)]() mutable { reply(std::move(result)); });
  });
  return true;
}

}  // namespace ostrel
