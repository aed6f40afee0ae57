-- wrk script: every request a different picture (the search word counts up, with
-- each thread's own prefix), so that nothing can come from a cache. With
-- REPEAT=n in the environment the words cycle through n values instead.
local repeat_every = tonumber(os.getenv("REPEAT") or "0")
local path = os.getenv("PICTURE_PATH") or "/baidu/did-you-mean.png"
local more = os.getenv("MORE_QUERY") or ""
local threads = {}
local counter = 0
local prefix = ""

function setup(thread)
    thread:set("id", #threads)
    table.insert(threads, thread)
end

function init(args)
    prefix = os.getenv("PREFIX") or "w"
    prefix = prefix .. id .. "-"
end

function request()
    local n = counter
    counter = counter + 1
    if repeat_every > 0 then
        n = n % repeat_every
    end
    return wrk.format("GET", path .. "?q=" .. prefix .. n .. "&s=%E4%B8%80%20two%20%E4%B8%89" .. more)
end

function done(summary, latency, requests)
    io.write(string.format("requests=%d seconds=%.3f errors=%d non2xx=%d p50_us=%d p99_us=%d\n",
        summary.requests, summary.duration / 1e6,
        summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout,
        summary.errors.status, latency:percentile(50), latency:percentile(99)))
end
