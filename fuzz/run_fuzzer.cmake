# One short, repeatable fuzz run for CTest:
#   cmake -DFUZZER=... -DCORPUS=... -DWORK=... -DRUNS=... -P run_fuzzer.cmake
# New inputs go to WORK, never into the checked-in corpus; a crashing input
# is kept in WORK/../<name>-crashes/ and printed with the failure.
get_filename_component(name ${WORK} NAME)
get_filename_component(parent ${WORK} DIRECTORY)
set(crashes ${parent}/${name}-crashes)
file(REMOVE_RECURSE ${WORK} ${crashes})
file(MAKE_DIRECTORY ${WORK} ${crashes})
execute_process(
  COMMAND ${FUZZER} -seed=1 -runs=${RUNS} -max_len=8192 -timeout=30 -rss_limit_mb=2048
          -artifact_prefix=${crashes}/ -print_final_stats=1 ${WORK} ${CORPUS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(GLOB found ${crashes}/*)
  message(FATAL_ERROR "fuzz target ${name} failed (${rc}); input kept: ${found}")
endif()
