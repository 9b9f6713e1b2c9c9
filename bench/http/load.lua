-- The requests of bench/http_load.sh for wrk, as the clerk of a bearer token,
-- over the generated customers (keys LYX_FIRST .. LYX_FIRST + LYX_CUSTOMERS - 1,
-- CustomerID G<key>). LYX_MODE chooses the run:
--
--   list, customer, services, journal, balance: one read route, any number of
--     connections; done() prints wrk's own figures of the run as one JSON line.
--   mixed: reads, saves and postings on one connection per wrk thread (wrk -t N
--     -c N), so that each thread's answer is the one to its last request. A
--     save is a load of the customer's services, then LoadService of the
--     first one (in full: UpdateServices leaves a record read by its header
--     only as it is stored), then UpdateServices of that record renamed
--     "<name> #n+1", n the number in the name as loaded: a save that
--     overwrote another would show as a number lower than the saves answered
--     true. done() writes every request's route,
--     status and time, and the outcome of every save and posting, to
--     LYX_RESULT for the checks of the script.
--
-- Nothing here asserts: the script reads LYX_RESULT and checks the database.

local ffi = require("ffi")
ffi.cdef [[
  typedef struct { long tv_sec; long tv_nsec; } lyx_timespec;
  int clock_gettime(int clock, lyx_timespec* out);
]]
local now_ts = ffi.new("lyx_timespec")
local function now_us()
  ffi.C.clock_gettime(1, now_ts) -- CLOCK_MONOTONIC
  return tonumber(now_ts.tv_sec) * 1e6 + tonumber(now_ts.tv_nsec) / 1e3
end

local mode = os.getenv("LYX_MODE") or "mixed"
local first = tonumber(os.getenv("LYX_FIRST") or "1001")
local customers = tonumber(os.getenv("LYX_CUSTOMERS") or "100")
-- Saves and postings go to the first LYX_HOT customers, so that two
-- connections often save, post, or save and post the same customer at once
-- (a posting refuses a service renamed since it loaded it, rather than
-- writing its older copy over the rename).
local hot = math.min(math.floor(customers / 2), tonumber(os.getenv("LYX_HOT") or "50"))
local headers = {
  ["Authorization"] = "Bearer " .. (os.getenv("LYX_TOKEN") or ""),
  ["Content-Type"] = "application/json",
}
local api = "/api/v1"

local function customer_id(range, from)
  return "G" .. (first + (from or 0) + math.random(0, range - 1))
end

local reads = {
  list = function()
    -- A search of a CustomerID's first four characters: about ten matches.
    local id = customer_id(customers)
    return api .. "/customers?search=" .. id:sub(1, 4) .. "&limit=20"
  end,
  customer = function() return api .. "/customers/" .. customer_id(customers) end,
  services = function() return api .. "/customers/" .. customer_id(customers) .. "/services" end,
  journal = function() return api .. "/customers/" .. customer_id(customers) .. "/journal" end,
  balance = function() return api .. "/customers/" .. customer_id(customers) .. "/balance" end,
}
local read_names = {"list", "customer", "services", "journal", "balance"}

-- Every wrk thread, for done().
local threads = {}
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("thread_number", counter)
  table.insert(threads, thread)
end

-- Per thread (each has its own Lua state).
samples = {}      -- "route status microseconds" per answered request
saves = {}        -- service key -> saves answered true
lost_saves = {}   -- service key -> saves sent whose answer never came
postings = {}     -- "customer outcome" per answered posting
pending = nil     -- the request sent and not yet answered
local next_full = nil  -- the service to load in full after a load
local next_save = nil  -- the save body to send after that

function init(args)
  math.randomseed(os.time() * 1000 + (thread_number or 0) * 7919)
end

local function send(route, method, path, body, extra)
  if pending and pending.route == "save" then
    lost_saves[pending.service] = (lost_saves[pending.service] or 0) + 1
  elseif pending and pending.route == "posting" then
    table.insert(postings, pending.id .. " unanswered")
  end
  -- Flat: wrk copies a thread's table to done() only one level deep.
  pending = {route = route, start = now_us()}
  if extra then pending.service, pending.id = extra.service, extra.id end
  return wrk.format(method, path, headers, body)
end

-- The JSON object that starts at text[from] ("{"), strings skipped.
local function object_at(text, from)
  local depth, i, in_string = 0, from, false
  while i <= #text do
    local c = text:sub(i, i)
    if in_string then
      if c == "\\" then i = i + 1 elseif c == '"' then in_string = false end
    elseif c == '"' then in_string = true
    elseif c == "{" then depth = depth + 1
    elseif c == "}" then
      depth = depth - 1
      if depth == 0 then return text:sub(from, i) end
    end
    i = i + 1
  end
  return nil
end

-- The save of LoadService's answer: the record, renamed.
local function save_body(answer, id)
  local at = answer:find('"udtService"%s*:%s*{')
  local service = at and object_at(answer, answer:find("{", at, true))
  if not service then return nil end
  local name = service:match('"strName"%s*:%s*"([^"]*)"')
  local key = service:match('"vntServiceKey"%s*:%s*{%s*"Long"%s*:%s*(%d+)')
  if not name or not key then return nil end
  local base, n = name:match("^(.-) #(%d+)$")
  if not base then base, n = name, 0 end
  local renamed = base .. " #" .. (tonumber(n) + 1)
  local changed = service:gsub('("strName"%s*:%s*")[^"]*(")', "%1" .. renamed .. "%2", 1)
  local body = '{"udtOldServices": [' .. service .. '], "udtNewServices": [' .. changed ..
               '], "udtCustomer": "' .. id .. '"}'
  return body, key
end

function request()
  if mode ~= "mixed" then
    return send(mode, "GET", reads[mode]())
  end
  if next_full then
    local f = next_full
    next_full = nil
    local body = '{"vntServiceKey": {"Long": ' .. f.key .. '}, "udtCustomer": "' .. f.id .. '"}'
    return send("full", "POST", api .. "/call/LoadService", body, {id = f.id})
  end
  if next_save then
    local s = next_save
    next_save = nil
    return send("save", "POST", api .. "/call/UpdateServices", s.body, {service = s.service})
  end
  local r = math.random()
  if r < 0.6 then
    local name = read_names[math.random(1, #read_names)]
    return send(name, "GET", reads[name]())
  elseif r < 0.85 then
    local id = customer_id(hot)
    return send("load", "GET", api .. "/customers/" .. id .. "/services", nil, {id = id})
  end
  local id = customer_id(hot)
  return send("posting", "POST", api .. "/customers/" .. id .. "/charges", "{}", {id = id})
end

function response(status, headers, body)
  if not pending then return end
  local p = pending
  pending = nil
  if mode ~= "mixed" then return end
  table.insert(samples, p.route .. " " .. status .. " " .. math.floor(now_us() - p.start))
  if p.route == "load" and status == 200 then
    local key = body:match('"vntServiceKey"%s*:%s*{%s*"Long"%s*:%s*(%d+)')
    if key then next_full = {key = key, id = p.id} end
  elseif p.route == "full" and status == 200 then
    local b, key = save_body(body, p.id)
    if b then next_save = {body = b, service = key} end
  elseif p.route == "save" and status == 200 and body:find('"Result"%s*:%s*true') then
    saves[p.service] = (saves[p.service] or 0) + 1
  elseif p.route == "posting" then
    local outcome = body:match('"Outcome"%s*:%s*"([^"]*)"') or ("status " .. status)
    table.insert(postings, p.id .. " " .. outcome:gsub(" ", "_"))
  end
end

local function read_done(summary, latency)
  local e = summary.errors
  io.write(string.format(
    '{"route": "%s", "requests": %d, "seconds": %.3f, "p50_ms": %.3f, "p99_ms": %.3f, ' ..
    '"non_2xx": %d, "socket_errors": %d, "timeouts": %d}\n',
    mode, summary.requests, summary.duration / 1e6, latency:percentile(50) / 1e3,
    latency:percentile(99) / 1e3, e.status, e.connect + e.read + e.write, e.timeout))
end

function done(summary, latency, requests)
  if mode ~= "mixed" then return read_done(summary, latency) end
  local out = assert(io.open(os.getenv("LYX_RESULT"), "w"))
  out:write("seconds ", summary.duration / 1e6, "\n")
  out:write("socket_errors ", summary.errors.connect + summary.errors.read +
            summary.errors.write + summary.errors.timeout, "\n")
  for _, t in ipairs(threads) do
    for _, s in ipairs(t:get("samples")) do out:write("sample ", s, "\n") end
    for k, n in pairs(t:get("saves")) do out:write("saved ", k, " ", n, "\n") end
    for k, n in pairs(t:get("lost_saves")) do out:write("lost ", k, " ", n, "\n") end
    for _, s in ipairs(t:get("postings")) do out:write("posting ", s, "\n") end
    -- The request in flight when the run ended: sent, its answer never read.
    local p = t:get("pending")
    if p and p.route == "save" then out:write("lost ", p.service, " 1\n") end
    if p and p.route == "posting" then out:write("posting ", p.id, " unanswered\n") end
  end
  out:close()
end
