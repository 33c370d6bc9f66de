# Host probe vs ping; run by hand as root: build/bench/probe_bench [rounds] [auto|datagram|raw|tcp]
add_executable(probe_bench ${CMAKE_CURRENT_SOURCE_DIR}/probe_bench.cpp)
target_link_libraries(probe_bench PRIVATE orbelin_platform)
orbelin_warnings(probe_bench)
