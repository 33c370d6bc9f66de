add_executable(drive_bench ${CMAKE_CURRENT_SOURCE_DIR}/drive_bench.cpp)
target_link_libraries(drive_bench PRIVATE orbelin_core)
orbelin_warnings(drive_bench)
