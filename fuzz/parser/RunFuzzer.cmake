# cmake -DFUZZER=<program> -DCORPUS=<seed folder> -DWORK=<folder> -DSECONDS=<n> -P RunFuzzer.cmake
# Runs the fuzzer for SECONDS over a fresh copy of the seed corpus, so that
# the inputs it adds never land in the repository; fails on any finding.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/findings)
file(COPY ${CORPUS}/ DESTINATION ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -print_final_stats=1 -timeout=10 -rss_limit_mb=4096
          -max_len=4096 -artifact_prefix=${WORK}/findings/ ${WORK}/corpus
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fuzzer found a problem (exit ${result}); the input is in ${WORK}/findings")
endif()
