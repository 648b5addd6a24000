#include "components/http_server/request.h"

namespace http_server {

Request NewRequest(std::string method, std::string target, std::string body) {
  Request req;
  req.method = std::move(method);
  req.target = std::move(target);
  auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  req.body = std::move(body);
  return req;
}

}  // namespace http_server
