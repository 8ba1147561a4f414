// The host-file line parsers and the bounded line reader on arbitrary bytes:
// no fault, no field with a comma, and every line of the full width reads
// back into the same text.
#include "fuzz/common.h"
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_file_lines.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace zota::files;

namespace {

// Aborting makes the fuzzer keep the input as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// A line is held to an exact round trip only when its comma count matches the shape and it has no
// newline. For example, a target line has 20 commas; then format must give the line back plus
// "\n".
template <typename Line> void round_trip(std::string_view line, std::size_t commas, Line parsed) {
    if (comma_count(line) != commas || line.find('\n') != std::string_view::npos) return;
    check(format(parsed) == std::string(line) + "\n");
}

// The reader is fed through a real file in a host root of its own.
const std::string& file_path() {
    // This runs once: it sets up the private host root, prepares the directory and picks the
    // SavedTargets path.
    static const std::string path = [] {
        fuzzing::private_host_root();
        prepare_dir();
        return zota::files::path(File::SavedTargets);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The parsers see only the text up to the first newline, or all of it when there is none.
    std::string_view line = text.substr(0, text.find('\n'));

    TargetLine t = parse_target_line(line);
    SendTargetPortalLine s = parse_stp_line(line);
    InitiatorOptionsLine io = parse_initiator_options_line(line);
    InitiatorNameLine n = parse_initiator_name_line(line);
    // Each field sampled from the four line types must have lost its separators.
    for (const std::string* f : {&t.target_name, &t.port, &t.options[DataParam], &s.mac,
                                 &io.options[InitialR2T], &n.alias})
        check(f->find(',') == std::string::npos);
    round_trip(line, 20, t);
    round_trip(line, 17, s);
    round_trip(line, 14, io);
    round_trip(line, 3, n);
    for (Shape shape : {Shape::SavedTarget, Shape::SendTargetPortal, Shape::InitiatorOptions})
        if (sound_line(line, shape)) unended_line_fault(line, shape);
    // The cap passed in must bound whatever parse_number returns.
    if (auto v = parse_number(line, 65535)) check(*v <= 65535);

    // O_TRUNC clears the previous run's bytes, so the file holds exactly this input.
    int fd = ::open(file_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!written) return 0;
    std::vector<std::string> lines;
    Read r = read_lines(File::SavedTargets, lines);
    for (const std::string& l : lines) {
        check(l.size() < kMaxLine);
        check(l.find('\n') == std::string::npos);
    }
    // On Ok, joining the lines must give back the input, with a final newline supplied when it
    // lacks one. For example, "a\nb" is expected to read back as "a\nb\n".
    if (r == Read::Ok) {
        std::string joined;
        for (const std::string& l : lines)
            joined += l + "\n";
        std::string expected(text);
        if (!expected.empty() && expected.back() != '\n') expected += '\n';
        check(joined == expected);
    }
    return 0;
}
