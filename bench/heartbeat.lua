-- wrk body for the gateway load (bench/gateway_load): the client's heartbeat query, "select * from users
-- where id=N", scrambled as the client scrambles it, and with TAOKE_WRITE_EVERY=K every K-th request the
-- log-in's online update instead (a database write; K=1: updates only). Every answer is checked: a heartbeat must carry the row
-- (longer than a header-only answer), an update must answer "0".
--   TAOKE_USER_ID     the proved account's id (default 1)
--   TAOKE_ONLINE_KEY  its online key, 50 characters
--   TAOKE_ACCOUNTS    N: the requests go round the N accounts from TAOKE_USER_ID on (default 1), each proved from
--                     wrk's address, so that the updates are many users' log-ins rather than one user's
--   TAOKE_WRITE_EVERY 0 for heartbeats only

local symbols = {"q", "k", "z", "b", "x", "l", "p", "u", "f", "j", "c"}
local hexAlphabet = "ABCDEF0123456789"
local key = "5F0A3C91E7B2D846" -- any order of the hex alphabet will do

-- SymbolEncode: percent form, decimal form, then digits and ":" to the symbols.
local function symbolEncode(sql)
  local percent = {}
  for i = 1, #sql do percent[#percent + 1] = string.format("%%%X", sql:byte(i)) end
  local decimal = {}
  for c in table.concat(percent):gmatch(".") do decimal[#decimal + 1] = tostring(c:byte()) .. ":" end
  local text = table.concat(decimal)
  local order = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", ":"}
  for i, from in ipairs(order) do text = text:gsub(from, symbols[i]) end
  return text
end

-- Scramble without the clock stamp: hex form, each digit to the key's character at its place.
local function scramble(text)
  local out = {key}
  for i = 1, #text do
    for d in string.format("%02X", text:byte(i)):gmatch(".") do
      local at = hexAlphabet:find(d, 1, true)
      out[#out + 1] = key:sub(at, at)
    end
  end
  return table.concat(out)
end

local function body(c, sql) return "C=" .. c .. "&post=" .. scramble(symbolEncode(sql)) end

local firstId = tonumber(os.getenv("TAOKE_USER_ID") or "1")
local onlineKey = os.getenv("TAOKE_ONLINE_KEY") or string.rep("K", 50)
local writeEvery = tonumber(os.getenv("TAOKE_WRITE_EVERY") or "0")
local accounts = tonumber(os.getenv("TAOKE_ACCOUNTS") or "1")
local headers = {["Content-Type"] = "application/x-www-form-urlencoded"}
local heartbeats, updates = {}, {}
for i = 1, accounts do
  local id = tostring(firstId + i - 1)
  heartbeats[i] = wrk.format("POST", "/link.asp", headers, body(2, "select * from users where id=" .. id))
  updates[i] = wrk.format("POST", "/link.asp", headers,
    body(1, "update  users set `ip`='127.0.0.1',`zx`=1,`zxkey`='" .. onlineKey .. "' where id=" .. id))
end
-- The scrambled header row alone: any answer with a row is longer.
local headerOnly = 16 + 2 * #("id[xW|Col]username[xW|Col]password[xW|Col]email[xW|Col]ip[xW|Col]spare1[xW|Col]" ..
  "spare2[xW|Col]spare3[xW|Col]frozen[xW|Col]zxkey[xW|Col]zctime[xW|Col]zx")

local threads = {}
function setup(thread) table.insert(threads, thread) end

count, wrong, writes = 0, 0, 0

function request()
  count = count + 1
  local account = count % accounts + 1
  if writeEvery > 0 and count % writeEvery == 0 then
    writes = writes + 1
    return updates[account]
  end
  return heartbeats[account]
end

-- Which request an answer belongs to is not told to the script: an answer is right when it is a heartbeat's
-- row or (with updates mixed in) an update's "0". A refused heartbeat (header only or "-1") and a failed
-- update ("1") are wrong.
function response(status, hdrs, answer)
  if status ~= 200 then
    wrong = wrong + 1
  elseif answer == "0" then
    if writeEvery == 0 then wrong = wrong + 1 end
  elseif #answer <= headerOnly then
    wrong = wrong + 1
  end
end

function done(summary, latency, requests)
  local bad, updates = 0, 0
  for _, t in ipairs(threads) do bad = bad + t:get("wrong"); updates = updates + t:get("writes") end
  local e = summary.errors
  local seconds = summary.duration / 1e6
  io.write(string.format(
    "RESULT requests=%d rps=%.0f writes_per_s=%.0f errors=%d wrong=%d p50_ms=%.2f p99_ms=%.2f max_ms=%.2f\n",
    summary.requests, summary.requests / seconds, updates / seconds,
    e.connect + e.read + e.write + e.status + e.timeout, bad,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
