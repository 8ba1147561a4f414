// The emulator's fixture as kxemu reads it at start-up (and as a live change
// hands it a value): JSON text, then the checks of every field. A fixture
// that is accepted must then survive what kxemu does with it later: a copy
// for the next live change and a print for "dump".
#include "emulator/fixture.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        nlohmann::json doc = kxemu::parse_fixture_text(text, "input");
        kxemu::parse_fixture(doc);
        nlohmann::json copy = doc;
        (void)copy.dump();
    } catch (const kxemu::FixtureError&) {
        // refused with its reason: what a bad fixture should get
    }
    return 0;
}
