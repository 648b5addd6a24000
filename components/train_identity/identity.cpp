/*
 * Reads the identity variables through a process-wide cache that one mutex guards. Both getters go
 * through LookupEnv and turn an unset variable into ErrNotFound.
 */
#include "components/train_identity/identity.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace train_identity {

namespace {

std::mutex lock;
// std::less<> lets find take a string_view without building a string.
std::map<std::string, std::string, std::less<>> cache;  // guarded by lock

}  // namespace

std::pair<std::string, bool> LookupEnv(std::string_view name) {
  // Held across getenv and the insert, so concurrent first readers agree on one value.
  std::lock_guard guard(lock);
  if (auto it = cache.find(name); it != cache.end()) return {it->second, true};
  std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return {"", false};
  cache.emplace(key, value);
  return {value, true};
}

base::Result<std::string> GetRollingStockRSUType() {
  auto [value, found] = LookupEnv("ZELK_RSU_TYPE");
  if (!found) return base::Fail(ErrNotFound);
  // Changes a copy; the cache keeps the original spelling.
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return value;
}

base::Result<std::string> GetRollingStockNumber() {
  auto [value, found] = LookupEnv("ZELK_RSU_NR");
  if (!found) return base::Fail(ErrNotFound);
  return value;
}

}  // namespace train_identity
