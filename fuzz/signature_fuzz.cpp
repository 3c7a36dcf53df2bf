// A release signature file as a server could send it, checked against a manifest and a built-in
// key: the file's reader, the stamp's reader and the whole check, over any bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/minisign.h"
#include "support.h"
#include "update/release/release_signature.h"
#include "update/release/release_stamp.h"

namespace {

using velmor::fuzz::check;
namespace minisign = velmor::minisign;
namespace update = velmor::update;

// The key and the manifest of the seeds (corpus/signature): a seed signed by it passes.
constexpr std::string_view kKey = "RWRnqgdsrSHhe8PL3ZWHCZ1a1x16f50bDBkV1rPvNZu79frsI8aBuQM1";
constexpr std::string_view kManifest = "hi\n";
constexpr std::string_view kRefusal = "versão recusada: ";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (auto signature = minisign::read_signature(input)) {
        // What was read is written back in the same form and reads back the same.
        auto again = minisign::read_signature(minisign::to_text(signature.value()));
        check(again.ok(), "a written signature reads back");
        check(again->key_id == signature->key_id && again->signature == signature->signature &&
                  again->trusted_comment == signature->trusted_comment &&
                  again->global_signature == signature->global_signature,
              "a written signature reads back as the same fields");
        check(signature->trusted_comment.find('\n') == std::string::npos,
              "a trusted comment is one line");
        if (auto stamp = update::read_trusted_comment(signature->trusted_comment)) {
            auto text = update::trusted_comment_text(stamp.value());
            auto back = update::read_trusted_comment(text);
            check(back.ok() && back->version == stamp->version && back->serial == stamp->serial &&
                      back->expires == stamp->expires,
                  "a stamp reads back as the same stamp");
            check(update::read_utc_text(update::utc_text(stamp->expires)).value() == stamp->expires,
                  "an expiry reads back");
        }
    }

    const std::vector<std::string> keys = {std::string(kKey)};
    auto checked =
        update::check_release_signature(kManifest, input, {.public_keys = keys, .now = 0});
    if (checked) {
        auto signature = minisign::read_signature(input);
        auto key = minisign::read_public_key(kKey);
        check(signature.ok() && key.ok() &&
                  minisign::signs_message(key.value(), kManifest, signature.value()) &&
                  minisign::signs_trusted_comment(key.value(), signature.value()),
              "only a signature the key made passes");
        check(checked->expires > 0, "a passing release has not expired");
    } else {
        check(checked.error().starts_with(kRefusal), "every refusal says the release was refused");
    }
    return 0;
}
