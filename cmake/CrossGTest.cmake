# googletest built from Debian's sources (package googletest) with the cross compiler, under
# the target names that find_package(GTest) gives on the host.
set(HIDBENCH_GTEST_SRC /usr/src/googletest CACHE PATH "googletest sources for the cross build")
if(NOT EXISTS ${HIDBENCH_GTEST_SRC}/googletest/src/gtest-all.cc)
  message(FATAL_ERROR "googletest sources not found in ${HIDBENCH_GTEST_SRC} (Debian package googletest)")
endif()

set(gt ${HIDBENCH_GTEST_SRC}/googletest)
set(gm ${HIDBENCH_GTEST_SRC}/googlemock)

function(hidbench_cross_gtest_lib name source)
  add_library(${name} STATIC ${source})
  # Not our code: its warnings are not ours to fix.
  target_compile_options(${name} PRIVATE -w)
  target_compile_features(${name} PUBLIC cxx_std_14)
endfunction()

hidbench_cross_gtest_lib(hb_cross_gtest ${gt}/src/gtest-all.cc)
target_include_directories(hb_cross_gtest PRIVATE ${gt})
# As from find_package: warnings inside googletest's headers are not the tests' own.
target_include_directories(hb_cross_gtest SYSTEM PUBLIC ${gt}/include)

hidbench_cross_gtest_lib(hb_cross_gtest_main ${gt}/src/gtest_main.cc)
target_link_libraries(hb_cross_gtest_main PUBLIC hb_cross_gtest)

hidbench_cross_gtest_lib(hb_cross_gmock ${gm}/src/gmock-all.cc)
target_include_directories(hb_cross_gmock PRIVATE ${gm})
target_include_directories(hb_cross_gmock SYSTEM PUBLIC ${gm}/include)
target_link_libraries(hb_cross_gmock PUBLIC hb_cross_gtest)

hidbench_cross_gtest_lib(hb_cross_gmock_main ${gm}/src/gmock_main.cc)
target_link_libraries(hb_cross_gmock_main PUBLIC hb_cross_gmock)

add_library(GTest::gtest ALIAS hb_cross_gtest)
add_library(GTest::gtest_main ALIAS hb_cross_gtest_main)
add_library(GTest::gmock ALIAS hb_cross_gmock)
add_library(GTest::gmock_main ALIAS hb_cross_gmock_main)

unset(gt)
unset(gm)
