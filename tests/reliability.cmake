# Reliability: the fuzz corpus replayed through the fuzz bodies (every build, sanitizers too).
orbelin_gtest(fuzz_corpus_test SOURCES FuzzCorpusTest.cpp ../fuzz/FuzzTargets.cpp
  LIBS orbelin_shell LABELS reliability TIMEOUT 120)
target_compile_definitions(fuzz_corpus_test PRIVATE
  ORBELIN_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus")
