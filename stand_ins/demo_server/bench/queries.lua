-- The update queries a population of clients sends, as the client builds
-- them (POST body, not percent-encoded): mostly background checks of
-- installations that are up to date, some with updates waiting, the bus
-- flows, sessions whose bus data is older, and now and then a rescue.
local head = "os=win&osv=1000&product=LINORA&ver=5.26&upd=6.3.1.1&rst=6.3.1.1&ins="
local tail = "&shi=20261201-3&jlo=20261101-1&jki=20261101-1&out=plane&bus="
local queries = {}
local function add(times, body)
    for _ = 1, times do queries[#queries + 1] = body end
end
add(10, head .. "P2026A,P2026B,P2026C" .. tail .. "26120101-101-102-140")  -- up to date
add(4, head .. "P2026A" .. tail .. "26120101-101-102-140")  -- two updates waiting
add(1, head .. "P2026A,P2026B" .. tail .. "0")  -- one waiting, no companies
add(2, head .. "P2026A,P2026B,P2026C" .. tail .. "26110101-101-102-140")  -- older bus data
add(1, head .. "P2026A,P2026B,P2026C" .. tail .. "add-26110101-101-102-140")  -- adding a company
add(1, head .. "P2026A,P2026B,P2026C" .. tail .. "add-17010101-101-102")  -- reinstalling companies
add(1, head .. "P2026A,P2026B,P2026C" .. tail .. "26120101-101&Rec=1&sf=1")  -- a rescue

local headers = { ["Content-Type"] = "application/x-www-form-urlencoded" }
local next_query = 0

function setup(thread)
    -- Threads start at different points of the mix.
    thread:set("next_query", math.random(#queries))
end

function request()
    next_query = next_query % #queries + 1
    return wrk.format("POST", "/cgi-bin/update.cgi", headers, queries[next_query])
end

function done(summary, latency, requests)
    local e = summary.errors
    io.write(string.format("RESULT %.0f %.1f %.1f %d %d\n", summary.requests / (summary.duration / 1e6),
        latency:percentile(50) / 1000, latency:percentile(99) / 1000,
        e.connect + e.read + e.write + e.status + e.timeout, summary.requests))
end
