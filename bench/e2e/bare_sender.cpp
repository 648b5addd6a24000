// Awaited sends per second of a bare client sender: CONNECTIONS threads, each handing one
// message at a time to one container thread and waiting for its accepted outcome, for SECONDS.
// The message has the envelope and body shape of a measurements message. Prints msg/s and the
// process's CPU seconds per 1000 messages, separated by a blank.
// Usage: bare_sender PORT CONNECTIONS SECONDS
#include "bench/bare_sender.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <proton/message.hpp>
#include <proton/sender_options.hpp>
#include <proton/source_options.hpp>
#include <proton/target_options.hpp>
#include <proton/timestamp.hpp>
#include <proton/types.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const std::string kAddress = "pubsub/zelk/toshore/1234/tovri/measurements.v1";

proton::message MeasurementsLikeMessage() {
  proton::message m;
  m.to(kAddress);
  m.subject(kAddress);
  m.creation_time(proton::timestamp::now());
  m.ttl(proton::duration(259200000));
  m.priority(4);
  m.properties().put("x-generated-by", "tovri_vexa");
  m.properties().put("sequence", int64_t{42});
  m.properties().put("designation", uint16_t{1234});
  std::vector<proton::value> values{proton::value(78.4f),         proton::value(-15.91),
                                    proton::value("38.8"),        proton::value(50.0f),
                                    proton::value(int32_t{1}),    proton::value(int8_t{-10}),
                                    proton::value(true),          proton::value(uint8_t{0xA6}),
                                    proton::value(uint8_t{0x66}), proton::value()};
  std::map<std::string, proton::value> body{
      {"enumeration", proton::value("tovri_vexa_measurements")},
      {"created", proton::value("2024-05-01T12:00:00.000Z")},
      {"measurements", proton::value(values)}};
  std::vector<proton::value> payload{proton::value(body)};
  m.body(payload);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: bare_sender PORT CONNECTIONS SECONDS\n";
    return 2;
  }
  const std::string url = std::string("amqp://127.0.0.1:") + argv[1];
  const int connections = std::max(1, std::atoi(argv[2]));
  const auto duration = std::chrono::duration<double>(std::atof(argv[3]));
  BareSender sender(
      url, kAddress,
      proton::sender_options()
          .name("quba-tovri-vexa-measurements")
          .source(proton::source_options().durability_mode(proton::terminus::UNSETTLED_STATE))
          .target(proton::target_options().durability_mode(proton::terminus::UNSETTLED_STATE)));
  std::atomic<long> sent{0};
  std::atomic<bool> failed{false};
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(duration);
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < connections; ++i) {
      workers.emplace_back([&] {
        // Copying a message encodes the source, so no two threads may copy the same one.
        const proton::message message = MeasurementsLikeMessage();
        while (Clock::now() < deadline) {
          if (!sender.Send(message)) failed = true;
          sent.fetch_add(1, std::memory_order_relaxed);
        }
      });
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) std::cerr << "bare_sender: some messages were not accepted\n";
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  const double cpu_seconds = cpu(usage.ru_utime) + cpu(usage.ru_stime);
  std::cout << static_cast<long>(sent / seconds) << " "
            << (sent > 0 ? cpu_seconds / static_cast<double>(sent) * 1000 : 0) << std::endl;
  return failed ? 1 : 0;
}
