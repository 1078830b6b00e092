// The hub's state is process-wide: a signal handler can reach nothing else. The handler reads
// only lock-free atomics and the disposition found before the hub took a signal, which is
// written before the handler is installed and not again while it is.
#include "host/signals/signal_hub.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace host::signals {
namespace {

enum class Course : std::uint8_t { ends, stops, goes_on };

struct SignalRule {
    int number;
    Course course;
    int flags;
};

// A resize must not break off a read or a wait under way; the other signals do, so that a
// blocking call returns to look at what they did.
constexpr std::array<SignalRule, 12> rules{{
    {SIGTERM, Course::ends, 0},
    {SIGHUP, Course::ends, 0},
    {SIGINT, Course::ends, 0},
    {SIGQUIT, Course::ends, 0},
    {SIGSEGV, Course::ends, 0},
    {SIGBUS, Course::ends, 0},
    {SIGFPE, Course::ends, 0},
    {SIGILL, Course::ends, 0},
    {SIGABRT, Course::ends, 0},
    {SIGTSTP, Course::stops, 0},
    {SIGCONT, Course::goes_on, 0},
    {SIGWINCH, Course::goes_on, SA_RESTART},
}};
static_assert(rules.size() <= 32, "one bit of Registration::held_ for each signal");

struct SignalSlot {
    std::array<std::atomic<Action>, step_count> actions{};
    std::atomic<bool> installed{false};
    struct sigaction found {};
};
static_assert(std::atomic<Action>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constinit std::array<SignalSlot, rules.size()> slots;

// Registering and removing (never in a handler), from any thread.
std::mutex changes;

constexpr int signal_status_base = 128;

constexpr std::size_t slot_of(int signal_number) {
    for (std::size_t slot = 0; slot < rules.size(); ++slot) {
        if (rules[slot].number == signal_number) return slot;
    }
    return rules.size();
}

// A signal the hub has no rule for is a caller's mistake, found at once.
std::size_t checked_slot_of(int signal_number) {
    const std::size_t slot = slot_of(signal_number);
    if (slot == rules.size()) std::abort();
    return slot;
}

constexpr bool takes_signal(Step step) {
    return step == Step::take_as_break;
}

enum class Outcome : std::uint8_t { taken, goes_on };

enum class TakingSteps : std::uint8_t { run, skipped };

// Async-signal-safe as long as the actions are.
Outcome run_steps(std::size_t slot, int signal_number,
                  TakingSteps taking_steps = TakingSteps::run) {
    for (std::size_t step = 0; step < step_count; ++step) {
        const bool taking = takes_signal(static_cast<Step>(step));
        if (taking && taking_steps == TakingSteps::skipped) continue;
        const Action action = slots[slot].actions[step].load();
        if (action == nullptr) continue;
        action(signal_number);
        if (taking) return Outcome::taken;
    }
    return Outcome::goes_on;
}

extern "C" void on_signal(int signal_number);

// Every signal is held back while the handler runs: one handler at a time, and a signal raised
// again from it acts only once it has returned.
struct sigaction hub_action(std::size_t slot) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = rules[slot].flags;
    return action;
}

void change_mask(int how, int signal_number) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    ::pthread_sigmask(how, &set, nullptr);
}

// The signal goes on as it would have without the hub: to the disposition found before
// (usually the default one, which ends the process), raised now and delivered once the
// handler returns, while the handler's mask still holds it back.
void take_former_course(std::size_t slot, int signal_number) {
    slots[slot].installed.store(false);
    ::sigaction(signal_number, &slots[slot].found, nullptr);
    ::raise(signal_number);
}

// The stop is the found (default) action, raised again and let through here; the hub's
// handler is back when the process goes on.
void stop_now(std::size_t slot, int signal_number) {
    ::sigaction(signal_number, &slots[slot].found, nullptr);
    ::raise(signal_number);
    change_mask(SIG_UNBLOCK, signal_number);
    change_mask(SIG_BLOCK, signal_number);
    if (slots[slot].installed.load()) {
        const struct sigaction ours = hub_action(slot);
        ::sigaction(signal_number, &ours, nullptr);
    }
}

extern "C" void on_signal(int signal_number) {
    const int saved_errno = errno;
    const std::size_t slot = slot_of(signal_number);
    if (slot < rules.size() && run_steps(slot, signal_number) == Outcome::goes_on) {
        switch (rules[slot].course) {
            case Course::ends:
                take_former_course(slot, signal_number);
                break;
            case Course::stops:
                stop_now(slot, signal_number);
                run_steps(slot_of(SIGCONT), SIGCONT);
                break;
            case Course::goes_on:
                break;
        }
    }
    errno = saved_errno;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitizer = true;
#elif defined(__has_feature)
constexpr bool thread_sanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool thread_sanitizer = false;
#endif

// ThreadSanitizer defers a signal that arrives outside a blocking call, keeping it in a record
// of the thread's that it creates at the thread's first blocking call. Its runtime in GCC 12
// loses a signal that arrives while it creates that record (the handler creates a second one,
// and the first overwrites it): a SIGTERM sent just as the program starts to wait would then
// never end it. A blocking call that returns at once creates the record before any of our
// handlers is installed.
void prepare_for_deferred_signals() {
    if constexpr (thread_sanitizer) ::poll(nullptr, 0, 0);
}

bool is_ignored(const struct sigaction& disposition) {
    return (disposition.sa_flags & SA_SIGINFO) == 0 && disposition.sa_handler == SIG_IGN;
}

// Under `changes`.
void install(std::size_t slot) {
    SignalSlot& signal = slots[slot];
    if (signal.installed.load()) return;
    struct sigaction current {};
    if (::sigaction(rules[slot].number, nullptr, &current) != 0 || is_ignored(current)) return;
    prepare_for_deferred_signals();
    signal.found = current;
    const struct sigaction ours = hub_action(slot);
    signal.installed.store(::sigaction(rules[slot].number, &ours, nullptr) == 0);
}

// Under `changes`.
void uninstall_if_unused(std::size_t slot) {
    SignalSlot& signal = slots[slot];
    for (const auto& action : signal.actions) {
        if (action.load() != nullptr) return;
    }
    if (signal.installed.exchange(false)) ::sigaction(rules[slot].number, &signal.found, nullptr);
}

}  // namespace

Registration::Registration(Step step, std::span<const Reaction> reactions) : step_(step) {
    hold(reactions);
}

Registration::Registration(Step step, std::span<const int> signal_numbers, Action action)
    : step_(step) {
    std::array<Reaction, rules.size()> reactions{};
    if (signal_numbers.size() > reactions.size()) std::abort();
    std::size_t count = 0;
    for (const int number : signal_numbers) reactions[count++] = {number, action};
    hold(std::span<const Reaction>(reactions.data(), count));
}

void Registration::hold(std::span<const Reaction> reactions) {
    const std::lock_guard lock(changes);
    const auto step_index = static_cast<std::size_t>(step_);
    for (const Reaction& reaction : reactions) {
        const std::size_t slot = checked_slot_of(reaction.signal_number);
        Action none = nullptr;
        if (!slots[slot].actions[step_index].compare_exchange_strong(none, reaction.action)) {
            continue;
        }
        held_ |= std::uint32_t{1} << slot;
        install(slot);
    }
}

Registration::~Registration() {
    release();
}

Registration::Registration(Registration&& other) noexcept
    : step_(other.step_), held_(std::exchange(other.held_, 0)) {}

Registration& Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        release();
        step_ = other.step_;
        held_ = std::exchange(other.held_, 0);
    }
    return *this;
}

void Registration::release() noexcept {
    if (held_ == 0) return;
    const std::lock_guard lock(changes);
    const auto step_index = static_cast<std::size_t>(step_);
    for (std::size_t slot = 0; slot < rules.size(); ++slot) {
        if ((held_ & (std::uint32_t{1} << slot)) == 0) continue;
        slots[slot].actions[step_index].store(nullptr);
        uninstall_if_unused(slot);
    }
    held_ = 0;
}

void end_as_if_by(int signal_number) {
    const std::size_t slot = checked_slot_of(signal_number);
    // No handler comes between the steps and the end.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    run_steps(slot, signal_number, TakingSteps::skipped);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    change_mask(SIG_UNBLOCK, signal_number);
    ::raise(signal_number);
    // Only a signal whose default action does not end the process gets here.
    std::_Exit(signal_status_base + signal_number);
}

}  // namespace host::signals
