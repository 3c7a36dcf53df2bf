/*
 * Decides whether a manifest may be used by extending trust one step at a time. The signature
 * names a key, that key must vouch for the manifest and for the trusted comment, and only then are
 * the comment's expiry and serial acted on.
 */
#include "update/release/release_signature.h"

#include "base/minisign.h"

namespace velmor::update {

Result<ReleaseStamp> check_release_signature(std::string_view manifest,
                                             std::string_view signature_file,
                                             const ReleaseTrust& trust) {
    auto signature = minisign::read_signature(signature_file);
    if (!signature) return fail("versão recusada: assinatura " + signature.error());

    // The key id picks the key, so several keys can be trusted while one replaces another.
    std::optional<minisign::PublicKey> key;
    for (const std::string& text : trust.public_keys) {
        auto candidate = minisign::read_public_key(text);
        // A configured key that cannot be read is skipped, not reported, so it does not stop the
        // others from matching. If two share the id, the later one is used.
        if (candidate && candidate->id == signature->key_id) key = candidate.value();
    }
    if (!key) {
        return fail("versão recusada: assinada por uma chave desconhecida (" +
                    minisign::key_id_text(signature->key_id) + ")");
    }
    if (!minisign::signs_message(*key, manifest, signature.value())) {
        return fail("versão recusada: a assinatura não confere com o " +
                    std::string(trust.document));
    }
    // Has to precede reading the stamp: until this passes, the expiry and the serial are unproven
    // text.
    if (!minisign::signs_trusted_comment(*key, signature.value())) {
        return fail("versão recusada: o comentário confiável da assinatura foi alterado");
    }
    auto stamp = read_trusted_comment(signature->trusted_comment);
    if (!stamp) return fail("versão recusada: comentário confiável " + stamp.error());
    // The expiry second itself is already too late: with expires at 1000, a now of 999 passes and
    // 1000 is refused.
    if (trust.now >= stamp->expires) {
        return fail("versão recusada: a assinatura expirou em " + utc_text(stamp->expires));
    }
    // An equal serial passes, so the accepted release can be checked again: with 7 accepted, 7 and
    // 8 pass and 6 is refused. With none accepted, any serial passes.
    if (trust.accepted_serial && stamp->serial < *trust.accepted_serial) {
        return fail("versão recusada: série " + std::to_string(stamp->serial) +
                    " anterior à já aceita nesta pasta (" + std::to_string(*trust.accepted_serial) +
                    ")");
    }
    return std::move(stamp).value();
}

}  // namespace velmor::update
