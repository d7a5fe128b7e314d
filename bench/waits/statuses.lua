-- Cycles through the paths listed in a file (one a line, already
-- percent-encoded), counts the answers by status, and prints at the end:
--   status CODE COUNT           (one line per status seen)
--   errors connect=N read=N write=N timeout=N
--   latency p50=US p99=US max=US
--   requests N duration_us N
--
--   wrk -t4 -c64 -d10s -s statuses.lua http://127.0.0.1:PORT -- PATHS_FILE

local threads = {}
local started = 0

function setup(thread)
  thread:set("id", started)
  started = started + 1
  table.insert(threads, thread)
end

local paths = {}
local index = 0

function init(args)
  for line in io.lines(args[1]) do
    if line ~= "" then table.insert(paths, line) end
  end
  -- Each thread starts elsewhere in the list, so that the threads do not
  -- ask for the same page at the same moment.
  index = (id * 7919) % #paths
  counts = {}  -- global: done() reads it through thread:get
end

function request()
  index = index % #paths + 1
  return wrk.format("GET", paths[index])
end

function response(status)
  counts[status] = (counts[status] or 0) + 1
end

function done(summary, latency, requests)
  local total = {}
  for _, thread in ipairs(threads) do
    for status, n in pairs(thread:get("counts")) do
      total[status] = (total[status] or 0) + n
    end
  end
  for status, n in pairs(total) do
    io.write(string.format("status %d %d\n", status, n))
  end
  local e = summary.errors
  io.write(string.format("errors connect=%d read=%d write=%d timeout=%d\n",
                         e.connect, e.read, e.write, e.timeout))
  io.write(string.format("latency p50=%d p99=%d max=%d\n",
                         latency:percentile(50), latency:percentile(99), latency.max))
  io.write(string.format("requests %d duration_us %d\n", summary.requests, summary.duration))
end
