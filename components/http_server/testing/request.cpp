#include "components/http_server/testing/request.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace http_server::testing {

RawResponse Request(int port, const OneRequest& request, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(0));
  };
  auto client = std::make_unique<TestClient>(port);
  while (!client->Connected()) {
    if (left().count() == 0) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    client = std::make_unique<TestClient>(port);
  }
  std::string text = request.method + " " + request.target +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : request.header.Fields()) text += name + ": " + value + "\r\n";
  text += "Content-Length: " + std::to_string(request.body.size()) +
          "\r\nConnection: close\r\n\r\n" + request.body;
  // A server may answer before it has read the whole body and close: the answer still counts.
  (void)client->Send(text);
  auto answer = client->Read(left());
  // An interim answer (100 Continue) is not the answer.
  while (answer && answer->status == 100) answer = client->Read(left());
  return answer.value_or(RawResponse{});
}

}  // namespace http_server::testing
