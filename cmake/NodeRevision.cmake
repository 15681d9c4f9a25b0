# Writes the source revision into a header, at build time: run by the
# node_revision target of src/base at every build (cmake -P), it rewrites
# OUTPUT only when the revision changed, so the banner's source recompiles
# after a commit or checkout and at no other time.
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<header> -P NodeRevision.cmake
execute_process(COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT revision MATCHES "^[0-9a-f]+$")
  set(revision "0000000000000000000000000000000000000000")
endif()
set(content "// Generated at build time by cmake/NodeRevision.cmake.\n#define NODE_COMMIT_HASH \"${revision}\"\n")
set(previous "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
