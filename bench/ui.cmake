# The status dialog's longest stall of the user-interface thread against the SMB rig
# (bench/ui_bench.sh runs it in each of the servers' states).
add_executable(status_bench ${CMAKE_CURRENT_SOURCE_DIR}/status_bench.cpp)
target_include_directories(status_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(status_bench PRIVATE orbelin_app Qt6::Test)
orbelin_warnings(status_bench)
