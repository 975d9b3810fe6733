# The differential fuzz target (fuzz/DifferentialCodecsFuzz.cpp): the fast codecs against the
# plain references (reference/) that the tests and the benchmarks use. Included by fuzz/CMakeLists.txt after its own
# targets, so fuzz_all builds it and fuzz/run runs it with the others.
add_executable(fuzz_differential_codecs ${CMAKE_SOURCE_DIR}/fuzz/DifferentialCodecsFuzz.cpp)
target_link_libraries(fuzz_differential_codecs PRIVATE velmorin_common pictplug_core velmorin_reference
  velmorin_fuzz_harness velmorin_warnings)
target_link_options(fuzz_differential_codecs PRIVATE -fsanitize=fuzzer)
list(APPEND velmorin_fuzz_targets differential_codecs)
# fuzz/run hands every target its seed folder; this one starts from an empty one, made after
# the writers have (re)written the others.
add_custom_target(fuzz_differential_codecs_seeds
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORIN_FUZZ_SEED_DIR}/differential_codecs)
add_dependencies(fuzz_differential_codecs_seeds fuzz_seeds)
add_dependencies(fuzz_all fuzz_differential_codecs fuzz_differential_codecs_seeds)
