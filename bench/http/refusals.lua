-- wrk script: POSTs refused documents, by turns the body of the file named by REFUSALS_INVALID
-- (answered 204) and that of REFUSALS_UNPROCESSABLE (answered 205), and prints the answers by
-- status when done ("status 204 N", "status 205 N", "status other N").
local function read(name)
  local path = os.getenv(name)
  local file = assert(io.open(path or "", "rb"), "cannot open " .. tostring(path))
  local body = file:read("*a")
  file:close()
  return body
end

local headers = { ["Content-Type"] = "application/json" }
local bodies = { read("REFUSALS_INVALID"), read("REFUSALS_UNPROCESSABLE") }

local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  answered_204, answered_205, answered_other = 0, 0, 0
  requests = {}
  for i, body in ipairs(bodies) do
    requests[i] = wrk.format("POST", nil, headers, body)
  end
  turn = 0
end

function request()
  turn = turn + 1
  return requests[turn % 2 + 1]
end

function response(status, headers, body)
  if status == 204 then
    answered_204 = answered_204 + 1
  elseif status == 205 then
    answered_205 = answered_205 + 1
  else
    answered_other = answered_other + 1
  end
end

function done(summary, latency, requests)
  local totals = { ["204"] = 0, ["205"] = 0, other = 0 }
  for _, thread in ipairs(threads) do
    totals["204"] = totals["204"] + thread:get("answered_204")
    totals["205"] = totals["205"] + thread:get("answered_205")
    totals.other = totals.other + thread:get("answered_other")
  end
  for _, status in ipairs({ "204", "205", "other" }) do
    io.write(string.format("status %s %d\n", status, totals[status]))
  end
end
