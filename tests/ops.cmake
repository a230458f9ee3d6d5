selvane_test(test_ops SOURCES test_ops.cpp LIBS selvane_ops ZLIB::ZLIB)
selvane_test(test_cli SOURCES test_cli.cpp LIBS selvane_ops)
target_compile_definitions(test_cli PRIVATE SELVANE_CLI="$<TARGET_FILE:selvane-cli>")
add_dependencies(test_cli selvane-cli)
