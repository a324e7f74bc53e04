# The real program's window tests: each runs under an X server of its own (ZONTE_XVFB_RUN) and
# mostly drives the program through WebKitWebDriver from Python (window_test.py beside this file).
# Included by every folder that registers one; the finds below are cached, so repeating them is cheap.
find_program(ZONTE_XVFB_RUN xvfb-run)
find_program(ZONTE_WEBDRIVER WebKitWebDriver)
find_package(Python3 COMPONENTS Interpreter)

# zonte_add_window_test(<name> <script> [ARGS <args...>]
#   [TARGETS <targets...>] [TOOLS <found-program variables...>] [PYTHON <interpreter>]
#   [LABELS <labels...>] [TIMEOUT <s>] [COST <n>] [SCREEN <WxHxD>] [ENVIRONMENT <VAR=value...>]
#   [MAY_SKIP] [SANITIZER_ENV])
# Registers `python <script> <args>` under the X server runner when the runner, the interpreter,
# every target in TARGETS and every program variable in TOOLS are there, and quietly not otherwise.
# <script> is taken from the calling folder unless absolute. LABELS defaults to "window", TIMEOUT
# to 300, SCREEN to 1600x1000x24, PYTHON to the found Python 3. Every test gets WebKit's
# DMA-BUF renderer turned off (Xvfb has no GPU); SANITIZER_ENV adds, in the sanitizer tree, the
# leak suppressions for the desktop libraries and UBSan's stack traces. MAY_SKIP: a line
# "SKIPPED: ..." (a missing tool) makes the test skipped rather than passed.
function(zonte_add_window_test name script)
  cmake_parse_arguments(W "MAY_SKIP;SANITIZER_ENV" "PYTHON;TIMEOUT;COST;SCREEN"
    "ARGS;TARGETS;TOOLS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT W_PYTHON)
    if(NOT Python3_FOUND)
      return()
    endif()
    set(W_PYTHON ${Python3_EXECUTABLE})
  endif()
  foreach(tool ZONTE_XVFB_RUN ${W_TOOLS})
    if(NOT ${tool})
      return()
    endif()
  endforeach()
  foreach(target ${W_TARGETS})
    if(NOT TARGET ${target})
      return()
    endif()
  endforeach()
  if(NOT IS_ABSOLUTE ${script})
    set(script ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  endif()
  if(NOT W_SCREEN)
    set(W_SCREEN 1600x1000x24)
  endif()
  if(NOT W_LABELS)
    set(W_LABELS window)
  endif()
  if(NOT W_TIMEOUT)
    set(W_TIMEOUT 300)
  endif()

  add_test(NAME ${name}
    COMMAND ${ZONTE_XVFB_RUN} -a -s "-screen 0 ${W_SCREEN}" ${W_PYTHON} ${script} ${W_ARGS})

  set(environment "WEBKIT_DISABLE_DMABUF_RENDERER=1")
  if(W_SANITIZER_ENV AND ZONTE_SANITIZE)
    list(APPEND environment
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/apps/capture/lib/lsan_suppressions.txt:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  list(APPEND environment ${W_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS "${W_LABELS}" TIMEOUT ${W_TIMEOUT} ENVIRONMENT "${environment}")
  # Window tests take tens of seconds each: started before the short C++ tests, they never form
  # the tail of a run. A WebKit window with its sound and X server is as heavy as a page test's
  # browser, and shares the run's "browsers" with them: run all at once they crowded the machine,
  # and every one of them (its sound and frames run in real time) took longer and cost more.
  if(NOT W_COST)
    set(W_COST 200)
  endif()
  set_tests_properties(${name} PROPERTIES COST ${W_COST} RESOURCE_GROUPS "browsers:1")
  if(W_MAY_SKIP)
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
  endif()
endfunction()
