# Fails the build when a source includes a header of a layer above its own.
# Run as `cmake -DROOT=<source dir> -P check_layers.cmake` (the jet_layers
# target does so on every build).
#
# The engine's folders, lowest first: base, storage, format, table, schema,
# db, sql. A file in one of them includes headers of its own folder, of
# folders below it, and the public headers at jet/ that everything shares
# (errors.h, value.h, schema.h, text_collation.h); the facade's headers
# (database.h, checker.h) only from db and sql, which implement them.
# Outside the engine, data/ and tools/ include only jet/'s public headers and
# jet/base/; the update run (update/) and the window (app/) include nothing of
# jet/ and reach the engine only through data/; tools/ sit above data/ and may
# include it; no layer includes the window.
cmake_minimum_required(VERSION 3.20)

set(layers base storage format table schema db sql)
set(shared_public errors.h value.h schema.h text_collation.h)
set(facade_public database.h checker.h)
set(failures "")

function(rank_of layer out)
  list(FIND layers "${layer}" r)
  set(${out} ${r} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
     "${ROOT}/jet/*.h" "${ROOT}/jet/*.cpp" "${ROOT}/jet/*.inc"
     "${ROOT}/data/*.h" "${ROOT}/data/*.cpp"
     "${ROOT}/update/*.h" "${ROOT}/update/*.cpp"
     "${ROOT}/tools/*.h" "${ROOT}/tools/*.cpp"
     "${ROOT}/app/*.h" "${ROOT}/app/*.cpp")

foreach(src ${sources})
  file(STRINGS "${ROOT}/${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  string(REGEX MATCH "^[a-z_]+" top "${src}")
  set(own_layer "")
  set(own_rank -1)
  if(top STREQUAL "jet" AND src MATCHES "^jet/([a-z_]+)/")
    set(own_layer "${CMAKE_MATCH_1}")
    rank_of("${own_layer}" own_rank)
  endif()
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    set(bad "")
    if(inc MATCHES "^app/" AND NOT top STREQUAL "app")
      set(bad "the window (app/)")
    elseif(inc MATCHES "^update/" AND NOT (top STREQUAL "update" OR top STREQUAL "app"))
      set(bad "the update run (update/)")
    elseif(inc MATCHES "^data/" AND NOT (top STREQUAL "data" OR top STREQUAL "update" OR top STREQUAL "app" OR top STREQUAL "tools"))
      set(bad "the data layer (data/)")
    elseif(inc MATCHES "^jet/" AND (top STREQUAL "update" OR top STREQUAL "app"))
      set(bad "the engine (jet/): ${top}/ reaches it only through data/")
    elseif(inc MATCHES "^jet/([a-z_]+)/")
      set(inc_layer "${CMAKE_MATCH_1}")
      rank_of("${inc_layer}" inc_rank)
      if(top STREQUAL "jet")
        if(own_rank LESS 0)
          if(NOT inc_layer STREQUAL "base")
            set(bad "jet/${inc_layer}/ from a public header")
          endif()
        elseif(inc_rank GREATER own_rank)
          set(bad "jet/${inc_layer}/, a layer above jet/${own_layer}/")
        endif()
      elseif(NOT inc_layer STREQUAL "base")
        set(bad "the engine's inside (jet/${inc_layer}/): use jet/'s public headers")
      endif()
    elseif(inc MATCHES "^jet/([a-z_]+\\.h)$")
      set(name "${CMAKE_MATCH_1}")
      list(FIND facade_public "${name}" is_facade)
      list(FIND shared_public "${name}" is_shared)
      if(top STREQUAL "jet" AND own_rank GREATER_EQUAL 0 AND is_facade GREATER_EQUAL 0)
        rank_of(db db_rank)
        if(own_rank LESS db_rank)
          set(bad "the facade (jet/${name}) below jet/db/")
        endif()
      elseif(is_facade LESS 0 AND is_shared LESS 0)
        set(bad "jet/${name}, which is no header of jet/")
      endif()
    endif()
    if(bad)
      list(APPEND failures "${src} includes \"${inc}\": ${bad}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "layering broken:\n  ${text}")
endif()
