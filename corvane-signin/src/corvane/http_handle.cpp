#include "http_handle.h"

#include <array>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane {

namespace {

Error could_not_start(std::string_view why) { return fail("Could not start a connection: " + std::string(why)); }

Status start_libcurl() {
    static std::once_flag global_init;
    static CURLcode global_code = CURLE_OK;
    std::call_once(global_init, [] { global_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global_code != CURLE_OK) return could_not_start(curl_easy_strerror(global_code));
    return ok();
}

Status set_up(CURL* easy, long connect_seconds) {
    for (const auto& [option, value] : {std::pair{CURLOPT_CONNECTTIMEOUT, connect_seconds}, std::pair{CURLOPT_FOLLOWLOCATION, 0L},
                                        std::pair{CURLOPT_NOSIGNAL, 1L}}) {
        if (const CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK) return could_not_start(curl_easy_strerror(code));
    }
    if (const CURLcode code = curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"); code != CURLE_OK) {
        return could_not_start(curl_easy_strerror(code));
    }
    return ok();
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// scheme://host:port, the port spelt out even where it is the scheme's default.
Result<std::string> origin_of(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    const std::string text(url);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return could_not_start("the address is invalid");
    std::string origin;
    for (const auto& [part, after] : {std::pair{CURLUPART_SCHEME, "://"}, std::pair{CURLUPART_HOST, ":"}, std::pair{CURLUPART_PORT, ""}}) {
        char* value = nullptr;
        if (curl_url_get(parsed.get(), part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK || !value) return could_not_start("the address is invalid");
        origin.append(value).append(after);
        curl_free(value);
    }
    return origin;
}

}  // namespace

// The idle handles of one origin and the share that holds its DNS answers and
// TLS sessions. Not the share's connection cache: libcurl documents that one
// as unsafe between threads. Each handle keeps its own connection instead,
// and a handle is only ever used by the one operation that took it.
class Origin {
public:
    Origin() = default;
    ~Origin() {
        // The handles leave the share before it goes.
        idle_.clear();
        if (share_) curl_share_cleanup(share_);
    }
    Origin(const Origin&) = delete;
    Origin& operator=(const Origin&) = delete;

    Status start() {
        share_ = curl_share_init();
        bool built = share_ != nullptr;
        built = built && curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock) == CURLSHE_OK;
        built = built && curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock) == CURLSHE_OK;
        built = built && curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK;
        built = built && curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
        built = built && curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
        if (!built) return could_not_start("the connection share could not be created");
        return ok();
    }

    // An idle handle, or a new one in the share.
    Result<EasyHandle> take() {
        {
            std::lock_guard guard(idle_mutex_);
            if (!idle_.empty()) {
                EasyHandle easy = std::move(idle_.back());
                idle_.pop_back();
                return easy;
            }
        }
        EasyHandle easy(curl_easy_init());
        if (!easy) return could_not_start("the HTTP client could not be created");
        if (const CURLcode code = curl_easy_setopt(easy.get(), CURLOPT_SHARE, share_); code != CURLE_OK) {
            return could_not_start(curl_easy_strerror(code));
        }
        return easy;
    }

    void keep(EasyHandle easy) {
        // Nothing of the operation stays behind: its headers, body and callbacks.
        curl_easy_reset(easy.get());
        std::lock_guard guard(idle_mutex_);
        idle_.push_back(std::move(easy));
    }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* origin) {
        if (data < CURL_LOCK_DATA_LAST) static_cast<Origin*>(origin)->locks_[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* origin) {
        if (data < CURL_LOCK_DATA_LAST) static_cast<Origin*>(origin)->locks_[data].unlock();
    }

    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    CURLSH* share_ = nullptr;
    std::mutex idle_mutex_;
    std::vector<EasyHandle> idle_;
};

namespace {

// Every origin asked for, for the process's life; an origin still in use when
// the process ends lives until its last handle is dropped.
class Origins {
public:
    Result<std::shared_ptr<Origin>> find(const std::string& name) {
        std::lock_guard guard(mutex_);
        if (const auto found = origins_.find(name); found != origins_.end()) return found->second;
        auto origin = std::make_shared<Origin>();
        if (auto started = origin->start(); !started) return fail(started.error());
        origins_.emplace(name, origin);
        return origin;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Origin>> origins_;
};

}  // namespace

Result<EasyHandle> new_http_handle(long connect_seconds) {
    if (auto started = start_libcurl(); !started) return fail(started.error());
    EasyHandle easy(curl_easy_init());
    if (!easy) return could_not_start("the HTTP client could not be created");
    if (auto set = set_up(easy.get(), connect_seconds); !set) return fail(set.error());
    return easy;
}

OriginHandle::OriginHandle(std::shared_ptr<Origin> origin, EasyHandle easy) : origin_(std::move(origin)), easy_(std::move(easy)) {}
OriginHandle::OriginHandle(OriginHandle&&) noexcept = default;
OriginHandle& OriginHandle::operator=(OriginHandle&&) noexcept = default;

OriginHandle::~OriginHandle() {
    if (easy_) origin_->keep(std::move(easy_));
}

Result<OriginHandle> origin_handle(std::string_view url, long connect_seconds) {
    if (auto started = start_libcurl(); !started) return fail(started.error());
    auto name = origin_of(url);
    if (!name) return fail(name.error());
    // Made after libcurl's set-up, so that it is taken down before libcurl's TLS library at exit.
    static Origins origins;
    auto origin = origins.find(*name);
    if (!origin) return fail(origin.error());
    auto easy = (*origin)->take();
    if (!easy) return fail(easy.error());
    if (auto set = set_up(easy->get(), connect_seconds); !set) return fail(set.error());
    return OriginHandle(std::move(*origin), std::move(*easy));
}

bool append_header(HeaderList& headers, const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    // On failure the caller's list is unchanged. On success libcurl returns the existing head for
    // a non-empty list, so ownership is released first; otherwise reset would free the list it is
    // about to hold.
    if (!grown) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
}

}  // namespace corvane
