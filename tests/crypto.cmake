# Password envelope. Nettle is linked here too: the tests check the
# key rule and the chaining against Blowfish and SHA-1 called directly.
selvane_test(test_envelope
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_envelope.cpp
  LIBS selvane_crypto PkgConfig::NETTLE)
