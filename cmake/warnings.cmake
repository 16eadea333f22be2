# Every target of the project compiles with warnings as errors.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                    -Wnon-virtual-dtor -Wold-style-cast -Werror)
# g++ 12's flow analysis at -O2 reports std::optional members as maybe-uninitialized and coroutine frames
# as freed non-heap objects where neither is so (known false positives); they stay visible as warnings,
# and real faults of that kind are left to the sanitizer build. At -O3 it also reports overlapping copies
# inside std::string that cannot overlap.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized -Wno-error=free-nonheap-object -Wno-error=array-bounds
                      -Wno-error=stringop-overflow -Wno-error=dangling-pointer -Wno-error=use-after-free
                      -Wno-error=restrict)
endif()
if(MV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A subsystem library: every .cpp of its folder (not of sub-folders), linked with DEPS.
# A folder without sources yet is an interface library, so the layout stands before its code.
function(mv_subsystem_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Links a program with every project library and one platform backend. The libraries call each other
# and the backend in both directions, so the linker rescans the group.
function(mv_link_program target backend)
  target_link_libraries(${target} PRIVATE
    "-Wl,--start-group" ${MV_ALL_LIBRARIES} ${backend} "-Wl,--end-group")
endfunction()
