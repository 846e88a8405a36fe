/*
 * Carries one request to the local Agent, over HTTP with curl or over a named pipe, and gathers
 * the reply in a Response. Exchange chooses the transport from the request's mode and may fall
 * back to the other one. Both senders take their time limit from the request or else from the
 * process-wide bounds, and both are given the request's cancel flag. The HTTP sender retries
 * failed transfers, checks each redirect itself, and masks authorization values before it logs the
 * exchange.
 */
#include "Bootstrapper/AgentClient/Transport.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "System/Log/Log.h"

namespace Transport {
inline namespace Client {

namespace {

constexpr const char* kLogName = "agentclient.log";
constexpr int kMaxTransfers = 3;
// Redirects followed within one try: the eighth is still followed, a ninth ends the try with an
// error.
constexpr int kMaxRedirects = 8;

// Atomic because requests may start on one thread while another sets the bounds. The two are
// stored one after the other, not as a pair.
std::atomic<uint32_t> g_connectMilliseconds{5000};
std::atomic<uint32_t> g_totalMilliseconds{120000};

// Has to run before the first curl handle is made; call_once makes threads that send their first
// requests together wait for the one initialisation.
void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A redirect may lead only back to the local Agent.
bool IsLocalAgentUrl(const char* url) {
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    bool local = false;
    if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK)
            local = strcasecmp(scheme, "http") == 0 && std::strcmp(host, "127.0.0.1") == 0;
        // Both strings belong to the caller. One that was never fetched is still null, which
        // curl_free accepts.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return local;
}

}  // namespace

void Request::Reset() {
    verb = "";
    path = "";
    host = nullptr;
    port = 0;
    headers.clear();
    body = nullptr;
    bodyLength = 0;
    pipeName.clear();
    mode = Http;
    // GetUrl builds a URL only while this is empty, so a reused request would otherwise keep its
    // old address.
    url.clear();
    cancel = nullptr;
    totalMilliseconds = 0;
}

const std::string& Request::GetUrl() {
    if (!host) {
        // The path is the whole URL; kept in the field so that the answer outlives the call.
        url = path ? path : "";
        return url;
    }
    if (url.empty()) {
        char text[1024];
        std::snprintf(text, sizeof text, "http://%s:%d%s", host, int(port), path ? path : "");
        url = text;
    }
    return url;
}

void SetHttpBounds(const HttpBounds& bounds) {
    g_connectMilliseconds = bounds.connectMilliseconds;
    g_totalMilliseconds = bounds.totalMilliseconds;
}

HttpBounds GetHttpBounds() {
    return {g_connectMilliseconds.load(), g_totalMilliseconds.load()};
}

// Overwrites the value of each "authorization" string member with asterisks, whatever the case of
// the key. Length and quotes stay: the five characters ab\"c become *****. It works on its own
// copy, so the caller's text is unchanged.
std::string MaskAuthorization(std::string text) {
    static constexpr char kKey[] = "\"authorization\"";
    const size_t keyLength = sizeof kKey - 1;
    for (size_t at = 0; at + keyLength <= text.size(); ++at) {
        if (strncasecmp(text.c_str() + at, kKey, keyLength) != 0) continue;
        size_t open = at + keyLength;
        while (open < text.size() && (text[open] == ' ' || text[open] == '\t' || text[open] == ':')) ++open;
        if (open >= text.size() || text[open] != '"') continue;
        size_t i = open + 1;
        for (; i < text.size() && text[i] != '"'; ++i) {
            // An escaped character is masked together with its backslash, so that an escaped quote
            // is not taken for the end of the value.
            if (text[i] == '\\' && i + 1 < text.size()) text[i++] = '*';
            text[i] = '*';
        }
        // Resumes at the closing quote. A value without one has been masked to the end of the
        // text, which also ends the search.
        at = i;
    }
    return text;
}

namespace {

// Wait of one step of a cancellable transfer.
constexpr int kStepMilliseconds = 10;

// curl_easy_perform, ended within a step once the flag is set (as CURLE_ABORTED_BY_CALLBACK).
CURLcode Perform(CURL* curl, const std::atomic<bool>* cancel) {
    if (cancel == nullptr) return curl_easy_perform(curl);
    // A flag that is already set ends the call before a connection is opened.
    if (cancel->load()) return CURLE_ABORTED_BY_CALLBACK;
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    // Stays in force when the loop is left by a cancel; a finished transfer replaces it with its
    // own result.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (bool done = false; !done;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            result = message->data.result;
            done = true;
        }
        // A transfer that finishes in the same step as the cancel keeps its result, because the
        // messages are read first.
        if (done || cancel->load()) break;
        // Returns early when the socket has activity, so the step length delays only the look at
        // the flag, not the data.
        curl_multi_poll(multi, nullptr, 0, kStepMilliseconds, nullptr);
    }
    // The easy handle is detached, not freed: SendHttp still asks it for the status and uses it
    // for further transfers.
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
}

}  // namespace

// Curl calls this for each piece of the body, which is appended to what has arrived. Returning a
// count other than the one offered makes curl fail the transfer with a write error.
size_t WriteBody(char* data, size_t size, size_t count, void* target) {
    Response* response = static_cast<Response*>(target);
    const size_t n = size * count;
    const size_t old = size_t(response->body.count);
    // The body's count is an int32, and subtracting avoids an overflowing sum: with 2147483600
    // bytes held, 47 more fit and a piece of 48 is refused.
    if (n > size_t(INT32_MAX) - old) return 0;
    const int32_t wanted = int32_t(old + n);
    if (response->body.Resize(wanted) != wanted) return 0;
    if (n > 0) std::memcpy(response->body.bytes + old, data, n);
    return n;
}

// Returns curl's result code, 0 for success. Success means that a reply arrived, whatever its HTTP
// status: a 404 counts, with the status left in the response.
int32_t SendHttp(Request& request, Response& response) {
    EnsureCurl();
    CURL* curl = curl_easy_init();
    if (!curl) return CURLE_FAILED_INIT;
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // whatever the environment names
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "kestrin-agent/1.0");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.verb);
    // Redirects are followed here, one by one, so that each is checked to lead back to the Agent.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    // Keeps curl from using signals for its time-outs, which would not suit a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const HttpBounds bounds = GetHttpBounds();
    const uint32_t total =
        request.totalMilliseconds != 0 ? request.totalMilliseconds : bounds.totalMilliseconds;
    // Connecting may not outlast the whole: a total of 2000 ms lowers a connect bound of 5000 ms
    // to 2000. Curl applies both limits to each transfer separately.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(bounds.connectMilliseconds, total)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(total));

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        char line[1024];
        std::snprintf(line, sizeof line, "%s: %s", name.c_str(), value.c_str());
        headers = curl_slist_append(headers, line);
    }
    if (request.bodyLength != 0) {
        // Curl keeps only the pointer, so the body must live until the last transfer ends. The
        // explicit size lets it contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.bodyLength));
        headers = curl_slist_append(headers, "Content-Type: text/plain");
        // No "100-continue" round trip: the Agent speaks HTTP/1.0 and never sends one.
        headers = curl_slist_append(headers, "Expect:");
    }
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);

    std::string url = request.GetUrl();
    CURLcode result = CURLE_OK;
    long status = 0;
    double totalTime = 0;
    bool refusedRedirect = false;
    for (int transfer = 0; transfer < kMaxTransfers; ++transfer) {
        // A retry starts from the original address, not from the redirect where the last try
        // failed.
        url = request.GetUrl();
        for (int redirect = 0;; ++redirect) {
            // A failed try's bytes must not lead the next reply.
            response.status = 0;
            response.body.Resize(0);
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            result = Perform(curl, request.cancel);
            status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            double seconds = 0;
            curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &seconds);
            totalTime += seconds;
            char* next = nullptr;
            // A 3xx reply without a redirect target, such as a 304, is a final answer too.
            if (result != CURLE_OK || status < 300 || status > 399 ||
                curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next)
                break;
            if (redirect >= kMaxRedirects) {
                result = CURLE_TOO_MANY_REDIRECTS;
                break;
            }
            if (!IsLocalAgentUrl(next)) {
                // The result stays CURLE_OK, so the caller gets the 3xx status as a delivered
                // reply and no retry follows.
                refusedRedirect = true;
                break;  // the redirect reply itself is the answer
            }
            // The text belongs to the curl handle and is copied before the next transfer can
            // replace it.
            url = next;
        }
        // A time-out has used the whole bound already; a cancel wants no more tries.
        if (result == CURLE_OK || result == CURLE_OPERATION_TIMEDOUT || result == CURLE_ABORTED_BY_CALLBACK)
            break;
    }
    response.status = uint32_t(status);

    char form[1024] = "";
    if (request.bodyLength != 0) {
        // Masked before the text is cut to the buffer, so a value that the cut would split is
        // hidden as well.
        const std::string body = MaskAuthorization(std::string(request.body, request.bodyLength));
        std::snprintf(form, sizeof form, "FORM DATA: %s\n", body.c_str());
    }
    const std::string reply = MaskAuthorization(response.Text());
    Vexmoor::Log::Printf(
        Vexmoor::Log::kChannelAgentClient, kLogName,
        "%s: %s\nCURL RESULT: %d HTTP RESULT: %d Total Time: %g seconds\n%sRESPONSE: %.*s\n\n", request.verb,
        request.GetUrl().c_str(), int(result), int(status), totalTime, form, int(reply.size()), reply.data());
    if (refusedRedirect)
        Vexmoor::Log::Printf(Vexmoor::Log::kChannelAgentClient, kLogName,
                             "Redirect away from the local Agent not followed.\n");
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return int32_t(result);
}

int32_t SendNamedPipe(Request& request, Response& response) {
    // Bound as an HTTP exchange is: a silent Agent on the pipe must not hold the caller for ever.
    PipeLimits limits;
    limits.totalMilliseconds =
        request.totalMilliseconds != 0 ? request.totalMilliseconds : GetHttpBounds().totalMilliseconds;
    limits.cancel = request.cancel;
    const int32_t result =
        ExchangeOverPipe(request.pipeName.c_str(),
                         BuildPipeFrame(request.verb ? request.verb : "", request.path ? request.path : "",
                                        request.headers, request.body, request.bodyLength),
                         &response, LogToAgentClientLog, limits);
    // A cancel is logged only if the exchange also failed; one that finished before the flag was
    // set counts as delivered.
    if (result != 0 && request.cancel != nullptr && request.cancel->load())
        Vexmoor::Log::Printf(Vexmoor::Log::kChannelAgentClient, kLogName, "Pipe (%s) exchange cancelled.\n",
                             request.pipeName.c_str());
    return result;
}

// In the two fallback modes the second transport is tried only if the first returned an error. An
// HTTP 500 is a delivered reply, so it does not lead to the pipe. A fallback gets the full time
// limit again.
int32_t Exchange(Request& request, Response& response) {
    const auto http = [&] { return SendHttp(request, response) == 0; };
    const auto pipe = [&] { return SendNamedPipe(request, response) == 0; };
    switch (request.mode) {
        case Http:
            return http() ? kDelivered : kTransportFailure;
        case NamedPipe:
            return pipe() ? kDelivered : kTransportFailure;
        case HttpThenPipe:
            return http() || pipe() ? kDelivered : kTransportFailure;
        case PipeThenHttp:
            return pipe() || http() ? kDelivered : kTransportFailure;
        default:
            // An unknown mode sends nothing and leaves the response as it was.
            return kNotSent;
    }
}

}  // namespace Client
}  // namespace Transport
