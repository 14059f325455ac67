// The pools tasks run on: CPU work waits its turn in order and never runs
// more at once than its pool allows; tasks waiting on the network hold up
// none of it.
#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include "core/common/base64.h"
#include "core/common/task_pool.h"
#include "core/image/codec.h"
#include "tests/unit/test_server.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

// Tasks that each hold on until let go, recording when they start.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> started;
  std::vector<bool> go;
  int running = 0, most = 0;

  explicit Gate(size_t n) : go(n, false) {}
  std::function<void()> task(int i) {
    return [this, i] {
      std::unique_lock l(m);
      started.push_back(i);
      most = std::max(most, ++running);
      cv.notify_all();
      cv.wait(l, [&] { return bool(go[i]); });
      --running;
      cv.notify_all();
    };
  }
  // Waits (up to 10 s) until n tasks have started; their order.
  std::vector<int> wait_started(size_t n) {
    std::unique_lock l(m);
    cv.wait_for(l, 10s, [&] { return started.size() >= n; });
    return started;
  }
  void release(int i) {
    std::lock_guard l(m);
    go[i] = true;
    cv.notify_all();
  }
  // Lets every task go and waits until all have run.
  void release_all() {
    std::unique_lock l(m);
    go.assign(go.size(), true);
    cv.notify_all();
    cv.wait_for(l, 10s, [&] { return running == 0 && started.size() == go.size(); });
  }
};

TEST(TaskPool, RunsAtMostItsThreadsAtOnceAndTheRestInTheOrderPosted) {
  Gate gate(6);
  TaskPool pool(2);
  for (int i = 0; i < 6; ++i) pool.post(gate.task(i));
  auto first = gate.wait_started(2);
  ASSERT_EQ(first.size(), 2u);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<int>{0, 1}));
  // Each task let go makes room for exactly the next one waiting.
  std::vector<int> order = {first[0], first[1]};
  for (int done = 0; done < 4; ++done) {
    gate.release(done);
    auto now = gate.wait_started(size_t(done) + 3);
    ASSERT_EQ(now.size(), size_t(done) + 3);
    order.push_back(now.back());
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  gate.release_all();
  EXPECT_EQ(gate.most, 2);
}

TEST(TaskPool, WorkWaitingOnTheNetworkLeavesTheComputePoolFree) {
  Gate waiting(40);
  TaskPools pools;
  for (int i = 0; i < 40; ++i) pools.post(Work::network, waiting.task(i));
  waiting.wait_started(16);
  std::promise<void> ran;
  pools.post(Work::compute, [&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  waiting.release_all();
}

// The program as a page drives it: an OCR asked for while more uploads than
// there are network workers wait on a server that never answers is answered
// first.
TEST(TaskPoolHeadless, UploadsToASilentServerDoNotDelayAnOcr) {
  auto root = fresh_dir("pools");
  TestServer server(root);
  ASSERT_NE(server.port, 0);
  Headless headless(root);
  ASSERT_TRUE(headless.use_server(server.base() + "/hang", "s3cr3t-T0ken").is_object());

  const std::string png = base64_encode(*encode_png(RgbaImage{8, 8, std::vector<uint8_t>(8 * 8 * 4, 255)}));
  for (int id = 10; id < 30; ++id) headless.send({{"id", id}, {"cmd", "upload_image"}, {"args", {{"pngB64", png}}}});
  headless.send({{"id", 3}, {"cmd", "ocr_region"}, {"args", {{"pngB64", png}}}});
  // The uploads wait 30 s for their time limit; the OCR is done long before.
  Json first = headless.next_reply(20s);
  EXPECT_EQ(first["id"], 3) << first;
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ostrel::test
