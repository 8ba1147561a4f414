// The login texts read from the host files, replay records and actions: CHAP
// secrets (text or "0x" hexadecimal) and ISID qualifiers. Input: one byte
// picking the reader, then the text. A secret that decodes must be 12 to 16
// bytes, equal to itself, and its kept form must decode to the same bytes; a
// qualifier must print back ("%04x") to the same number.
#include "zota/backend/login/login.h"
#include "zota/backend/login/login_options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        zota::chap::Secret s;
        bool ok = zota::chap::decode_secret(text, s);
        if (ok != (zota::chap::judge_secret(text) == zota::chap::SecretText::Ok)) std::abort();
        if (!ok) return 0;
        if (s.length < zota::chap::kSecretMinBytes || s.length > zota::chap::kSecretMaxBytes)
            std::abort();
        if (!zota::chap::same_secret(text, text)) std::abort();
        std::string kept = zota::chap::secret_text(s.view());
        if (kept.find_first_of(",|\r\n") != std::string::npos) std::abort();
        zota::chap::Secret again;
        // A kept text of 12 to 16 plain bytes, or its hexadecimal form.
        if (!zota::chap::decode_secret(kept, again) || again.length != s.length ||
            !std::equal(s.view().begin(), s.view().end(), again.bytes.begin()))
            std::abort();
        return 0;
    }
    auto q = parse_isid_qualifier(text);
    if (!q) return 0;
    char again[8];
    std::snprintf(again, sizeof again, "%04x", *q);
    if (parse_isid_qualifier(again) != q) std::abort();
    return 0;
}
