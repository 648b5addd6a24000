// Awaited sends per second and their latency, through the transport and through a bare
// client sender, from 1, 8 and 64 threads against the accepting peer on the given port.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <proton/message.hpp>
#include <thread>
#include <vector>

#include "bench/bare_sender.h"
#include "components/amqp_connection/amqp_connection.h"
#include "components/amqp_connection/message_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
  double per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
};

// Measure runs threads that each make count awaited sends through send and collects the
// latency of every one.
template <typename Send>
Result Measure(int threads, int count, Send send) {
  std::vector<std::vector<double>> latencies(threads);
  auto start = Clock::now();
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        latencies[t].reserve(count);
        for (int i = 0; i < count; ++i) {
          auto before = Clock::now();
          if (!send()) std::abort();
          latencies[t].push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        }
      });
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  return Result{all.size() / seconds, all[all.size() / 2], all[all.size() * 99 / 100]};
}

proton::message BenchMessage() {
  auto m = amqp_connection::NewMessageBuilder()
               .WithTo("pubsub/bench")
               .WithSubject("pubsub/bench")
               .WithPriority(amqp_connection::kNormalMessagePriority)
               .WithPayload(dynamic::Map{{"value", 1.5f}, {"name", "bench"}})
               .Build();
  return *m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: amqp_bench PORT [SENDS_PER_THREAD_TOTAL]\n";
    return 2;
  }
  std::string url = fmt::format("amqp://127.0.0.1:{}", argv[1]);
  int total = argc > 2 ? std::atoi(argv[2]) : 20000;
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  base::WaitGroup wg;
  amqp_connection::Config config;
  config.url = url;
  auto conn = amqp_connection::NewAMQPConnection(ctx, wg, config);
  if (!conn || (*conn)->IsOperational()) {
    std::cerr << "transport did not connect\n";
    return 1;
  }
  BareSender bare(url, "pubsub/bench");
  // Copying a proton::message touches the original, so every send builds its own message;
  // both sides pay the same for it.
  amqp_connection::SenderOptions opts{.name = "bench", .capabilities = {}};

  fmt::print("{:>7} | {:>28} | {:>28} | {:>5}\n", "threads", "transport msg/s p50 p99 (us)",
             "bare msg/s p50 p99 (us)", "ratio");
  for (int threads : {1, 8, 64}) {
    int count = std::max(1, total / threads);
    Result ours = Measure(threads, count, [&] {
      proton::message m = BenchMessage();
      return (*conn)
          ->SendWithOpts(base::Context::Background(), "bench", "pubsub/bench", m, &opts)
          .Ok();
    });
    Result base_line = Measure(threads, count, [&] { return bare.Send(BenchMessage()); });
    fmt::print("{:>7} | {:>10.0f} {:>8.0f} {:>8.0f} | {:>10.0f} {:>8.0f} {:>8.0f} | {:>5.2f}\n",
               threads, ours.per_second, ours.p50_us, ours.p99_us, base_line.per_second,
               base_line.p50_us, base_line.p99_us, ours.per_second / base_line.per_second);
  }
  cancel();
  wg.Wait();
  (void)(*conn)->Close();  // the figures are printed already
  return 0;
}
