#include "account_store.h"

#include "account_site.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTokenKey = "accountToken";
// A credential store answers in milliseconds; one busy for longer than this
// on one call is not answering, and questions go on without it. An unlock
// prompt the desktop shows is waited for (up to its own limit).
constexpr auto kAnswerWait = std::chrono::seconds(2);
// How often a waiting question looks whether the prompt it waits behind has ended.
constexpr auto kPromptLook = std::chrono::milliseconds(100);
// A question waits this long at least, so that a store answering again after
// a silence answers it, not only the questions after it.
constexpr auto kLeastWait = std::chrono::milliseconds(200);

std::optional<std::string> file_token(const nlohmann::json& map) {
    const auto found = map.find(std::string(kTokenKey));
    if (found == map.end() || !is_usable_token(*found)) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

TokenScope scope_of(const SettingsFile& settings, const AccountStore::ServiceOf& service_of, const nlohmann::json& settings_map) {
    TokenScope scope;
    if (auto folder = settings.folder()) scope.settings_folder = folder->string();
    auto site = resolve_account_site(settings_map);
    // An unusable site is never called; its scope only has to differ from every usable one.
    scope.account_site = site ? *site : "unusable: " + settings_map.value("accountSite", nlohmann::json()).dump();
    scope.service = service_of(settings_map);
    // Builds before tokens were scoped knew only the suite's own site and
    // service; a configuration pointed elsewhere (a development run, a test)
    // never takes their token, wherever its settings folder is.
    scope.adopts_unscoped = scope.account_site == kDefaultAccountSite && scope.service == service_of(nlohmann::json::object());
    return scope;
}

// What the store's thread and the callers share. The thread and any caller
// still waiting hold it, so neither outlives what it uses.
struct AccountStore::Keeper {
    Keeper(SettingsFile settings_file, CredentialStore credential_store, ServiceOf service)
        : settings(std::move(settings_file)), credentials(std::move(credential_store)), service_of(std::move(service)) {}
    ~Keeper() { g_object_unref(stop); }

    // Runs on the store's thread: the settings map, and the token for its scope.
    TokenState read_state(PromptLeave leave) const {
        TokenState state;
        state.settings_map = settings.read();
        const std::optional<std::string> in_file = file_token(state.settings_map);
        const TokenScope here = scope_of(settings, service_of, state.settings_map);
        const CredentialStore::Lookup stored = credentials.lookup(here, leave, stop);
        if (stored.silent) {
            state.silent = true;
            return state;
        }
        if (!stored.available) {
            state.token = in_file;
            return state;
        }
        if (!in_file) {
            state.token = stored.token;
            state.locked = !stored.token && stored.locked;
            return state;
        }
        // A token left in the file (written where no store answered) moves into the store.
        if (credentials.store(here, *in_file, leave, stop)) {
            // If this removal fails the file keeps a copy, and the next read moves it again.
            (void)settings.remove({kTokenKey});
        }
        state.token = in_file;
        return state;
    }

    // What a question gets: the last answer, marked silent unless it is the
    // answer to a reading that began after the question did.
    TokenState answer(bool fresh) const {
        TokenState state = last.value_or(TokenState{});
        state.silent = !fresh || last_silent;
        state.known = last.has_value();
        return state;
    }

    // Whether a caller that began waiting still waits: the thread is on its
    // way to what the caller needs, or showing an unlock prompt that `prompt`
    // lets it wait for (and finishing the call that showed it).
    bool worth_waiting(UnlockPrompt prompt, Clock::time_point began, Clock::time_point now) const {
        if (stopping) return false;
        if (prompt == UnlockPrompt::allowed && unlock_prompt_showing(kAnswerWait)) return true;
        return now < began + kLeastWait || now < busy_since.value_or(now) + kAnswerWait;
    }

    void loop() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return stopping || !jobs.empty() || asked > reading; });
            if (!jobs.empty()) {
                std::function<void()> job = std::move(jobs.front());
                jobs.pop_front();
                busy_since = Clock::now();
                lock.unlock();
                job();
                lock.lock();
                busy_since.reset();
                continue;
            }
            if (stopping) return;
            const std::uint64_t target = asked;
            const PromptLeave leave = wanted;
            wanted = {};
            busy_since = Clock::now();
            lock.unlock();
            TokenState state = read_state(leave);
            lock.lock();
            busy_since.reset();
            last_silent = state.silent;
            if (!state.silent) last = std::move(state);
            reading = target;
            answered.notify_all();
        }
    }

    enum class Wait { while_answering, until_done };

    // Runs `job` on the store's thread after the work queued before it, and
    // waits for it. False when the caller stopped waiting; the job then still runs.
    bool run(std::function<void()> job, Wait wait) {
        auto done = std::make_shared<bool>(false);
        std::unique_lock lock(mutex);
        jobs.push_back([this, job = std::move(job), done] {
            job();
            std::lock_guard finished(mutex);
            *done = true;
            answered.notify_all();
        });
        wake.notify_one();
        const Clock::time_point began = Clock::now();
        while (!*done) {
            if (wait == Wait::while_answering ? !worth_waiting(UnlockPrompt::allowed, began, Clock::now()) : stopping) return false;
            answered.wait_for(lock, kPromptLook);
        }
        return true;
    }

    SettingsFile settings;
    CredentialStore credentials;
    ServiceOf service_of;
    GCancellable* stop = g_cancellable_new();

    std::mutex mutex;
    std::condition_variable wake;      // the thread has something to do
    std::condition_variable answered;  // a reading or a job ended
    std::uint64_t asked = 0;           // readings asked for
    std::uint64_t reading = 0;         // the last one the finished readings answered
    PromptLeave wanted;                // the widest leave among the readings asked for
    std::optional<TokenState> last;    // the last answer the credential store gave
    bool last_silent = false;          // the last reading found the store silent
    std::optional<Clock::time_point> busy_since;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
};

AccountStore::AccountStore(const SettingsFile& settings, const CredentialStore& credentials, ServiceOf service_of)
    : settings_(settings), keeper_(std::make_shared<Keeper>(settings, credentials, std::move(service_of))) {
    keeper_->thread = std::thread([keeper = keeper_] { keeper->loop(); });
}

AccountStore::~AccountStore() {
    {
        std::lock_guard lock(keeper_->mutex);
        keeper_->stopping = true;
    }
    g_cancellable_cancel(keeper_->stop);
    keeper_->wake.notify_all();
    keeper_->answered.notify_all();
    keeper_->thread.join();
}

TokenScope AccountStore::scope(const nlohmann::json& settings_map) const { return scope_of(settings_, keeper_->service_of, settings_map); }

void AccountStore::prime() const {
    std::lock_guard lock(keeper_->mutex);
    ++keeper_->asked;
    keeper_->wake.notify_one();
}

AccountStore::TokenState AccountStore::token_state(UnlockPrompt prompt) const {
    const std::shared_ptr<Keeper> keeper = keeper_;
    const PromptLeave leave = prompt_leave(prompt);
    std::unique_lock lock(keeper->mutex);
    const std::uint64_t ticket = ++keeper->asked;
    if (leave.prompt == UnlockPrompt::allowed && (keeper->wanted.prompt == UnlockPrompt::never || leave.round > keeper->wanted.round)) {
        keeper->wanted = leave;
    }
    keeper->wake.notify_one();
    const Clock::time_point began = Clock::now();
    while (keeper->reading < ticket) {
        if (!keeper->worth_waiting(prompt, began, Clock::now())) return keeper->answer(false);
        keeper->answered.wait_for(lock, kPromptLook);
    }
    return keeper->answer(true);
}

Status AccountStore::keep_token(const std::string& token) const {
    const std::shared_ptr<Keeper> keeper = keeper_;
    const PromptLeave leave = prompt_leave(UnlockPrompt::allowed);
    auto outcome = std::make_shared<Status>(ok());
    const auto job = [keeper, leave, token, outcome] {
        Keeper& k = *keeper;
        if (!k.credentials.available(k.stop)) {
            *outcome = k.settings.set(kTokenKey, token);
            return;
        }
        TokenState kept;
        kept.settings_map = k.settings.read();
        *outcome = k.credentials.store(scope_of(k.settings, k.service_of, kept.settings_map), token, leave, k.stop);
        if (!*outcome) return;
        // An older token in the file would otherwise move over the new one at the next read.
        if (file_token(kept.settings_map)) *outcome = k.settings.remove({kTokenKey});
        // The answer until the next reading: a store silent from now on still names this sign-in.
        kept.token = token;
        std::lock_guard lock(keeper->mutex);
        keeper->last = std::move(kept);
    };
    // Keeping a token is what the person waits for: it takes as long as the store takes.
    if (!keeper->run(job, Keeper::Wait::until_done)) return fail(kKeyringSilent);
    return *outcome;
}

Status AccountStore::forget() const {
    const TokenState state = token_state(UnlockPrompt::never);
    const Status removed = forget_in_file();
    const Status cleared = forget_stored(scope(settings_.read()), state);
    if (!removed) return removed;
    return cleared;
}

Status AccountStore::forget_in_file() const { return settings_.remove({kTokenKey, "accountState", "accountCache", "accountName"}); }

Status AccountStore::forget_stored(const TokenScope& scope, const TokenState& state) const {
    const std::shared_ptr<Keeper> keeper = keeper_;
    const PromptLeave leave = prompt_leave(UnlockPrompt::allowed);
    auto outcome = std::make_shared<Status>(ok());
    const auto job = [keeper, scope, leave, forgotten = state.token, outcome] {
        // A removal that runs late spares a token kept since, by this process
        // or another: every sign-in keeps a token of its own.
        const auto still_to_remove = [&forgotten](const std::optional<std::string>& held) {
            return !forgotten || !held || *held == *forgotten;
        };
        *outcome = keeper->credentials.clear(scope, leave, still_to_remove, keeper->stop);
        if (!*outcome) return;
        std::lock_guard lock(keeper->mutex);
        if (keeper->last) keeper->last->token.reset();
    };
    if (!keeper->run(job, Keeper::Wait::while_answering)) return fail(kKeyringSilent);
    return *outcome;
}

}  // namespace corvane
