// The clipboard through zwlr_data_control_manager_v1: offers need no focus
// and no input serial, and stay until another program takes the clipboard,
// whatever window closes. A thread of its own keeps the connection and
// writes each paste's bytes.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <future>

#include "platform/linux/wayland/wayland_desktop.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace ostrel {

// Serves clipboard contents from memory over a private Wayland connection. start() binds the
// globals and creates the device on the caller's thread, then leaves the connection to the loop in
// run(). offer() makes no Wayland requests itself: it queues a task under the mutex, wakes the
// loop through an eventfd and waits on a future for the outcome. That task creates a source
// holding a shared reference to the data, from which each later paste request is answered, so
// start() must have succeeded before anything can be offered.
struct DataControlClipboard::Offer {
  std::vector<std::pair<std::vector<std::string>, std::shared_ptr<const std::vector<uint8_t>>>> kinds;
  const std::vector<uint8_t>* bytes_for(const char* mime) const {
    for (const auto& [mimes, bytes] : kinds)
      for (const auto& m : mimes)
        if (m == mime) return bytes.get();
    return nullptr;
  }
};

struct DataControlClipboard::Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  zwlr_data_control_device_v1* device = nullptr;
  zwlr_data_control_offer_v1* foreign = nullptr;  // another program's offer, unused
  int wake = -1;
  // Guards tasks and stop, which callers and the loop thread both touch. The Wayland objects
  // belong to the loop once the thread runs.
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool stop = false;
  std::thread thread;

  ~Connection() {
    if (thread.joinable()) {
      {
        // stop is set before the wake, so the loop, blocked in poll without a timeout, finds it on
        // its next pass. The join must come before the teardown below, since the loop still uses
        // the display and the eventfd.
        std::lock_guard lock(mutex);
        stop = true;
      }
      uint64_t one = 1;
      (void)!write(wake, &one, sizeof one);
      thread.join();
    }
    // Proxies go before the display they belong to. A start() that failed halfway also ends here,
    // hence the test on each one.
    if (foreign) zwlr_data_control_offer_v1_destroy(foreign);
    if (device) zwlr_data_control_device_v1_destroy(device);
    if (manager) zwlr_data_control_manager_v1_destroy(manager);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
    if (wake >= 0) close(wake);
  }
  void run();
};

namespace {

using Conn = DataControlClipboard::Connection;
using Offer = DataControlClipboard::Offer;

void on_global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t) {
  auto* c = static_cast<Conn*>(data);
  // The first manager and the first seat win; on a system with several seats the others are
  // ignored.
  if (!std::strcmp(iface, zwlr_data_control_manager_v1_interface.name) && !c->manager)
    c->manager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(reg, name, &zwlr_data_control_manager_v1_interface, 1));
  else if (!std::strcmp(iface, wl_seat_interface.name) && !c->seat)
    c->seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, 1));
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

// The same offer object arrives again in the selection event, which is where it is kept or
// released.
void device_offer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
void device_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* c = static_cast<Conn*>(data);
  // A null offer means the clipboard is empty: the old one is still destroyed and foreign becomes
  // null.
  if (c->foreign && c->foreign != offer) zwlr_data_control_offer_v1_destroy(c->foreign);
  c->foreign = offer;
}
void device_finished(void* data, zwlr_data_control_device_v1* device) {
  auto* c = static_cast<Conn*>(data);
  zwlr_data_control_device_v1_destroy(device);
  // Cleared so that the destructor does not destroy the device twice and a queued offer() task
  // reports the loss instead of using it.
  c->device = nullptr;
}
void device_primary(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  if (offer) zwlr_data_control_offer_v1_destroy(offer);
}
const zwlr_data_control_device_v1_listener kDeviceListener = {device_offer, device_selection, device_finished,
                                                              device_primary};

// A paste: the bytes written on a thread of their own, so a slow reader
// holds up nothing else.
void source_send(void* data, zwlr_data_control_source_v1*, const char* mime, int32_t fd) {
  auto* keep = static_cast<std::shared_ptr<const Offer>*>(data);
  const std::vector<uint8_t>* bytes = (*keep)->bytes_for(mime);
  if (!bytes) {
    // The descriptor is ours to close; without this the pasting program would wait for an end of
    // file.
    close(fd);
    return;
  }
  // bytes points into the Offer, so the thread holds its own shared reference: source_cancelled
  // may drop the source's reference in the middle of a write.
  std::thread([offer = *keep, bytes, fd] {
    int flags = fcntl(fd, F_GETFL);
    // On a non-blocking pipe a full buffer would give EAGAIN, which the loop below takes as the
    // end and cuts the paste short.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size_t done = 0;
    while (done < bytes->size()) {
      ssize_t n = write(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // A write may take only part: of 100000 bytes, 65536 taken leaves 34464 for the next round.
      done += size_t(n);
    }
    close(fd);
  }).detach();
}
void source_cancelled(void* data, zwlr_data_control_source_v1* source) {
  // Frees the reference allocated in offer(); paste threads already running keep theirs.
  delete static_cast<std::shared_ptr<const Offer>*>(data);
  zwlr_data_control_source_v1_destroy(source);
}
const zwlr_data_control_source_v1_listener kSourceListener = {source_send, source_cancelled};

}  // namespace

void Conn::run() {
  const int fd = wl_display_get_fd(display);
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex);
      if (stop) return;
      // Tasks are taken out in one swap and run unlocked, so callers can queue more meanwhile.
      batch.swap(tasks);
    }
    for (auto& t : batch) t();
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    // prepare_read fails while events are still queued, so the line above dispatches them first.
    // The flush sends what the tasks requested before the thread goes to sleep.
    wl_display_flush(display);
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      wl_display_cancel_read(display);
      return;
    }
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(display) < 0) return;
    } else {
      // A successful prepare_read must be matched by a read or a cancel. This branch also covers
      // an interrupted poll, where revents stay zero.
      wl_display_cancel_read(display);
    }
    if (fds[0].revents & (POLLERR | POLLHUP)) return;
    if (fds[1].revents & POLLIN) {
      // Reading resets the counter; otherwise poll would return at once forever. Three wakes add
      // up to one read of 3, and the next swap takes all their tasks.
      uint64_t n = 0;
      (void)!read(wake, &n, sizeof n);
    }
    if (wl_display_dispatch_pending(display) < 0) return;
  }
}

DataControlClipboard::DataControlClipboard() = default;
DataControlClipboard::~DataControlClipboard() = default;

bool DataControlClipboard::start() {
  auto c = std::make_unique<Connection>();
  c->display = wl_display_connect(nullptr);
  if (!c->display) return false;
  c->registry = wl_display_get_registry(c->display);
  wl_registry_add_listener(c->registry, &kRegistryListener, c.get());
  // The roundtrip returns after the initial globals were announced, so a missing manager here
  // means the compositor does not offer the protocol.
  if (wl_display_roundtrip(c->display) < 0 || !c->manager || !c->seat) return false;
  c->device = zwlr_data_control_manager_v1_get_data_device(c->manager, c->seat);
  zwlr_data_control_device_v1_add_listener(c->device, &kDeviceListener, c.get());
  if (wl_display_roundtrip(c->display) < 0) return false;
  c->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (c->wake < 0) return false;
  c->thread = std::thread([conn = c.get()] { conn->run(); });
  // Moving the unique_ptr leaves the Connection at its address, so the pointers held by the
  // listeners and the thread stay valid.
  wl = std::move(c);
  return true;
}

Status DataControlClipboard::offer(std::shared_ptr<const Offer> offer) {
  if (!wl) return std::unexpected(std::string("clipboard ulanmagan"));
  // Shared because std::function needs a copyable target, and because the task may run after this
  // call has timed out and returned.
  auto placed = std::make_shared<std::promise<Status>>();
  auto result = placed->get_future();
  {
    std::lock_guard lock(wl->mutex);
    wl->tasks.push_back([c = wl.get(), offer, placed] {
      if (!c->device) {
        placed->set_value(std::unexpected(std::string("kompozitor clipboard qurilmasini yopdi")));
        return;
      }
      zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(c->manager);
      // The source owns this heap copy of the pointer until source_cancelled deletes it.
      zwlr_data_control_source_v1_add_listener(source, &kSourceListener, new std::shared_ptr<const Offer>(offer));
      // The types must be announced before set_selection; the protocol forbids adding them
      // afterwards.
      for (const auto& [mimes, _] : offer->kinds)
        for (const auto& m : mimes) zwlr_data_control_source_v1_offer(source, m.c_str());
      zwlr_data_control_device_v1_set_selection(c->device, source);
      wl_display_flush(c->display);
      placed->set_value({});
    });
  }
  uint64_t one = 1;
  (void)!write(wl->wake, &one, sizeof one);
  // A loop that has ended never fulfils the promise, so the wait is bounded. A timeout does not
  // withdraw the task: a late one can still take the clipboard.
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
    return std::unexpected(std::string("clipboard ipi javob bermadi"));
  return result.get();
}

Status DataControlClipboard::set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp_v5) {
  auto o = std::make_shared<Offer>();
  o->kinds.push_back({{"image/png"}, std::make_shared<const std::vector<uint8_t>>(std::move(png))});
  o->kinds.push_back({{"image/bmp"}, std::make_shared<const std::vector<uint8_t>>(std::move(bmp_v5))});
  return offer(std::move(o));
}

Status DataControlClipboard::set_text(const std::string& utf8) {
  auto o = std::make_shared<Offer>();
  // Five names for one buffer, since programs ask for text under different types; bytes_for
  // matches them exactly.
  o->kinds.push_back({{"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"},
                      std::make_shared<const std::vector<uint8_t>>(utf8.begin(), utf8.end())});
  return offer(std::move(o));
}

}  // namespace ostrel
