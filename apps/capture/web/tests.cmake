# Page tests: Vitest for the pages' pure logic, and Playwright driving Debian's Chromium against the
# page-test build of the pages (served on 127.0.0.1 with a fake bridge). Both need the npm packages
# (scripts/install-deps.sh runs npm ci here); the browser tests carry the label "pages".
set(ZONTE_PAGES_DIR ${CMAKE_CURRENT_LIST_DIR})
find_program(ZONTE_PAGES_NPM npm)
if(ZONTE_PAGES_NPM AND EXISTS ${ZONTE_PAGES_DIR}/node_modules/.bin/vitest)
  add_test(NAME pages_unit
    COMMAND ${ZONTE_PAGES_NPM} run --silent test:unit
    WORKING_DIRECTORY ${ZONTE_PAGES_DIR})
  # Each build tree builds its own copy of the test pages, so two trees never share an output folder.
  # The browser tests run one CTest test per file, in parallel with the rest of the suite, on
  # pages built once before them.
  set(pages_e2e_dist ${CMAKE_CURRENT_BINARY_DIR}/pages-e2e-dist)
  add_test(NAME pages_e2e_build
    COMMAND ${CMAKE_COMMAND} -E env ZONTE_PAGES_DIST=${pages_e2e_dist}
            ${ZONTE_PAGES_NPM} run --silent build:e2e
    WORKING_DIRECTORY ${ZONTE_PAGES_DIR})
  set_tests_properties(pages_e2e_build PROPERTIES LABELS pages TIMEOUT 600 FIXTURES_SETUP pages_e2e_dist COST 2000)
  # The folder the pages write is indexed by the real zonte-index of the same tree.
  set(pages_index_env "")
  if(TARGET zonte-index)
    set(pages_index_env "ZONTE_INDEX_PROGRAM=$<TARGET_FILE:zonte-index>")
  endif()
  file(GLOB pages_e2e_files CONFIGURE_DEPENDS ${ZONTE_PAGES_DIR}/e2e/*.test.ts)
  # The longest browser files of a full run, longest first: CTest starts the higher cost first, so
  # none of them starts late and becomes the run's tail. A file not named counts as a short one.
  set(pages_e2e_longest hosted images capture liveAudio liveEngine meetings settings panel shell uploads)
  list(LENGTH pages_e2e_longest pages_e2e_ranked)
  foreach(file ${pages_e2e_files})
    get_filename_component(name ${file} NAME)
    string(REGEX REPLACE "\\.test\\.ts$" "" name ${name})
    add_test(NAME pages_e2e_${name}
      COMMAND ${CMAKE_COMMAND} -E env ZONTE_PAGES_DIST=${pages_e2e_dist} ${pages_index_env}
              ${ZONTE_PAGES_DIR}/node_modules/.bin/vitest run --config vitest.e2e.config.ts e2e/${name}.test.ts
      WORKING_DIRECTORY ${ZONTE_PAGES_DIR})
    # A Chromium with its page and a Node server. The browser files are the run's longest tests: a
    # high cost starts them first, beside the short C++ tests. How many browsers run at once is
    # the "browsers" resource of the run (scripts/test.sh gives half the cores), so a few share
    # the machine with the other tests rather than crowd it. Counting a browser as two parallel
    # slots instead starved them: a slot freed one at a time always went to a one-slot test, and
    # every browser file started only once the rest of the suite was done.
    list(FIND pages_e2e_longest ${name} rank)
    set(cost 1000)
    if(rank GREATER_EQUAL 0)
      math(EXPR cost "1000 + 10 * (${pages_e2e_ranked} - ${rank})")
    endif()
    set_tests_properties(pages_e2e_${name} PROPERTIES LABELS pages TIMEOUT 600 FIXTURES_REQUIRED pages_e2e_dist
      RESOURCE_GROUPS "browsers:1" COST ${cost})
  endforeach()
  set_tests_properties(pages_unit PROPERTIES LABELS pages TIMEOUT 600 COST 1000)
else()
  message(STATUS "zonte pages: npm packages not installed, page tests not registered")
endif()
