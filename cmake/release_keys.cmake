# The minisign public keys a launcher build trusts to sign releases (VELMOR_RELEASE_PUBLIC_KEY, a
# ;-separated list of the base64 lines minisign prints). Sets, for build_settings.h.in,
# VELMOR_RELEASE_KEY_COUNT and VELMOR_RELEASE_KEY_LIST (string literals, comma-separated). A key
# that is not a minisign Ed25519 public key stops the configuration: a build that can verify
# nothing would refuse every release.
function(velmor_release_key_settings keys)
  set(count 0)
  set(literals "")
  foreach(key IN LISTS keys)
    string(STRIP "${key}" key)
    if(key STREQUAL "")
      continue()
    endif()
    # "Ed", an 8-byte key id and a 32-byte key: 56 base64 characters starting with "RW".
    if(NOT key MATCHES "^RW[QRST][A-Za-z0-9+/]+$")
      message(FATAL_ERROR "VELMOR_RELEASE_PUBLIC_KEY: not a minisign public key: ${key}")
    endif()
    string(LENGTH "${key}" length)
    if(NOT length EQUAL 56)
      message(FATAL_ERROR "VELMOR_RELEASE_PUBLIC_KEY: not a minisign public key: ${key}")
    endif()
    math(EXPR count "${count} + 1")
    list(APPEND literals "\"${key}\"")
  endforeach()
  list(JOIN literals ", " list)
  set(VELMOR_RELEASE_KEY_COUNT ${count} PARENT_SCOPE)
  set(VELMOR_RELEASE_KEY_LIST "${list}" PARENT_SCOPE)
endfunction()
