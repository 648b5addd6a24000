-- wrk script: POSTs the JSON document named by E2E_BODY and counts answers other than the
-- status E2E_STATUS (200 unless set; the ingest endpoints answer 204 and 205 for refused
-- documents, which wrk counts as success).
local path = os.getenv("E2E_BODY")
local expected = tonumber(os.getenv("E2E_STATUS") or "200")
local file = assert(io.open(path, "rb"), "cannot open " .. tostring(path))
wrk.method = "POST"
wrk.body = file:read("*a")
file:close()
wrk.headers["Content-Type"] = "application/json"

local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  not_ok = 0
end

function response(status, headers, body)
  if status ~= expected then
    not_ok = not_ok + 1
  end
end

function done(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(threads) do
    total = total + thread:get("not_ok")
  end
  io.write(string.format("unexpected: %d\n", total))
end
