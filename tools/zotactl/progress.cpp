/*
 * Turns the library's progress record into a terminal status line and JSON progress events.
 * ProgressView::poll fetches a ZOTA_PROGRESS reading and feeds it to ProgressRate for a windowed
 * byte rate, fraction and time left. It then renders the result with progress_line on a terminal
 * and with progress_event when JSON is on, both on standard error. The terminal line is redrawn in
 * place with a carriage return and an erase-line sequence, and finish clears it at the end.
 * ProgressRate keeps the only history: a short deque of (elapsed ms, bytes done) samples.
 */
#include "tools/zotactl/progress.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zotactl {
namespace {

// The rate is taken over this much of the recent past: long enough to
// smooth one slow command, short enough to follow a change of pace.
constexpr std::uint64_t kRateWindowMs = 5000;

// Scales by 1024 up to GiB at most; bytes stay whole and larger units get one decimal. For
// example, 1536 gives "1.5 KiB" and 500 gives "500 B".
std::string bytes_text(double b) {
    const char* units[] = {"B", "KiB", "MiB", "GiB"};
    int u = 0;
    while (b >= 1024 && u < 3) {
        b /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", b, units[u]);
    return text;
}

// Rounds to whole seconds and adds an hours field only from one hour on: 125 gives "2:05", and
// 3725 gives "1:02:05".
std::string clock_text(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// A failed query, as when standard error is not a terminal, or a width under 40 columns falls back
// to 80.
std::size_t terminal_width() {
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 40) return ws.ws_col;
    return 80;
}

} // namespace

ProgressFigures ProgressRate::add(const ZOTA_PROGRESS& p) {
    ProgressFigures f;
    // A byte count that went backwards starts a new series, so the old samples are dropped rather
    // than giving a negative rate.
    if (!samples_.empty() && p.bytes_done < samples_.back().second) samples_.clear();
    samples_.emplace_back(p.elapsed_ms, p.bytes_done);
    // At least two samples are kept so a rate can still be taken; older ones go while the span
    // exceeds kRateWindowMs. Samples at 0, 2000, 4000 and 6000 ms span 6000, so the first is
    // dropped, leaving 2000 to 6000.
    while (samples_.size() > 2 && samples_.back().first - samples_.front().first > kRateWindowMs)
        samples_.pop_front();
    const auto& [t0, b0] = samples_.front();
    const auto& [t1, b1] = samples_.back();
    // Rate over the window: 1,000,000 to 3,000,000 bytes in 4000 ms gives 500,000 bytes a second.
    // A flat or single-sample window leaves the rate at 0, meaning unknown.
    if (t1 > t0 && b1 > b0) f.rate = static_cast<double>(b1 - b0) * 1000.0 / double(t1 - t0);
    // Fraction and time left need a final, non-zero total. The fraction is capped at 1, and the
    // remaining bytes floor at 0 when done exceeds the total.
    if (p.totals_final && p.bytes > 0) {
        f.fraction = std::min(1.0, double(p.bytes_done) / double(p.bytes));
        if (f.rate > 0) f.seconds_left = double(p.bytes - std::min(p.bytes, p.bytes_done)) / f.rate;
    }
    return f;
}

std::string progress_line(const ZOTA_PROGRESS& p, const ProgressFigures& f, std::size_t width) {
    std::string line;
    if (f.fraction >= 0) {
        constexpr std::size_t kBar = 10;
        // A ten-cell bar: fraction 0.42 gives 4 '#' then 6 '.' followed by " 42%".
        const std::size_t filled = static_cast<std::size_t>(f.fraction * kBar);
        char pct[8];
        std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(f.fraction * 100));
        line = "[" + std::string(filled, '#') + std::string(kBar - filled, '.') + "] " + pct;
    } else {
        // With no known fraction, the line leads with the action name and elapsed time instead of
        // a bar.
        line = std::string(p.action) + " " + clock_text(double(p.elapsed_ms) / 1000);
    }
    line += " " + bytes_text(double(p.bytes_done));
    if (p.totals_final && p.bytes > 0) line += "/" + bytes_text(double(p.bytes));
    if (f.rate > 0) line += " " + bytes_text(f.rate) + "/s";
    if (f.seconds_left >= 0) line += " " + clock_text(f.seconds_left) + " left";
    if (p.part[0] != '\0') {
        line += "  " + std::string(p.part);
        // The part position shows as "(n/N)" only once totals are final; otherwise it shows as
        // "(n)" when a number is known.
        if (p.parts > 0 && p.totals_final)
            line += " (" + std::to_string(p.part_number) + "/" + std::to_string(p.parts) + ")";
        else if (p.part_number > 0)
            line += " (" + std::to_string(p.part_number) + ")";
        if (p.part_chunks > 0)
            line += " " + std::to_string(p.part_chunks_done) + "/" + std::to_string(p.part_chunks);
    }
    // The line is cut to one less than the width so it never fills the whole row.
    if (line.size() >= width) line.resize(width - 1);
    return line;
}

std::string progress_event(const ZOTA_PROGRESS& p, const ProgressFigures& f) {
    // ordered_json keeps keys in insertion order, so every event starts with event, action,
    // elapsed_seconds and bytes_done.
    nlohmann::ordered_json e{{"event", "progress"},
                             {"action", p.action},
                             {"elapsed_seconds", double(p.elapsed_ms) / 1000},
                             {"bytes_done", p.bytes_done}};
    if (p.totals_final) {
        e["bytes"] = p.bytes;
        e["parts"] = p.parts;
    }
    e["part"] = {{"name", p.part},
                 {"number", p.part_number},
                 {"bytes_done", p.part_bytes_done},
                 {"bytes", p.part_bytes},
                 {"chunks_done", p.part_chunks_done},
                 {"chunks", p.part_chunks}};
    if (f.fraction >= 0) e["fraction"] = f.fraction;
    if (f.rate > 0) e["bytes_per_second"] = std::lround(f.rate);
    if (f.seconds_left >= 0) e["seconds_left"] = std::lround(f.seconds_left);
    // The replace handler turns bytes in the library's strings that are not valid UTF-8 into
    // U+FFFD instead of throwing.
    return e.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void ProgressView::poll() {
    ZOTA_PROGRESS p{};
    // A failed progress query shows nothing for this tick.
    if (ZOTA_get_progress(&p) != ZOTA_SUCCESS) return;
    // The library holds back Ctrl-C and SIGTERM while it writes an
    // adapter's flash; the operator is told the stop is noted.
    if (p.held_signal != 0 && !told_held_) {
        // On a terminal, the in-place progress line is erased first so the notice starts at the
        // left edge; told_held_ limits the notice to one printing.
        std::fputs(terminal_ ? "\r\033[Kfirmware update in progress; stopping when it completes\n"
                             : "firmware update in progress; stopping when it completes\n",
                   stderr);
        told_held_ = true;
    }
    if (!p.active) {
        // An action that does not report: the time it has taken so far.
        if (!terminal_) return;
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        // Nothing is shown during the first second. After that, the elapsed time is floored to
        // whole seconds.
        if (seconds < 1) return;
        std::fprintf(stderr, "\r\033[K%s: running, %s elapsed", action_.c_str(),
                     clock_text(std::floor(seconds)).c_str());
        shown_ = true;
        std::fflush(stderr);
        return;
    }
    const ProgressFigures f = rate_.add(p);
    if (terminal_) {
        std::fprintf(stderr, "\r\033[K%s", progress_line(p, f, terminal_width()).c_str());
        shown_ = true;
        std::fflush(stderr);
    }
    // JSON events go out only when bytes done or the part number changed. last_bytes_ and
    // last_part_ start at all ones, so a first reading with any other values is printed.
    if (json_ && (p.bytes_done != last_bytes_ || p.part_number != last_part_)) {
        last_bytes_ = p.bytes_done;
        last_part_ = p.part_number;
        std::fprintf(stderr, "%s\n", progress_event(p, f).c_str());
        std::fflush(stderr);
    }
}

void ProgressView::finish() {
    // Only a line this view drew is erased, so a run that never drew leaves the terminal
    // untouched.
    if (shown_ && terminal_) std::fputs("\r\033[K", stderr);
}

} // namespace zotactl
