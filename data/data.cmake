# The demo's content beside the compiled scripts in the game's data folder: models from their
# descriptions (dgomake), effects from theirs (efmake), music from its (musicmake), the
# sound-effect groups ("prp") and their short sounds (tonemake); then "res.dat" of it all.
# Every rule adds what it writes to game_content, so the pack is built again when it changes.
set(game_data_dir ${CMAKE_BINARY_DIR}/game)
add_executable(tonemake ${CMAKE_SOURCE_DIR}/data/tonemake.cpp)

set(game_content)
# Every data/**/*.IN becomes data folder/**/*.OUT through `TOOL IN OUT`.
function(game_convert in out tool)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/data ${CMAKE_SOURCE_DIR}/data/*.${in})
  set(written)
  foreach(source ${sources})
    string(REGEX REPLACE "\\.${in}$" ".${out}" target ${source})
    get_filename_component(target_dir ${game_data_dir}/${target} DIRECTORY)
    add_custom_command(
      OUTPUT ${game_data_dir}/${target}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${target_dir}
      COMMAND $<TARGET_FILE:${tool}> ${CMAKE_SOURCE_DIR}/data/${source} ${game_data_dir}/${target}
      DEPENDS ${tool} ${CMAKE_SOURCE_DIR}/data/${source}
      COMMENT "Writing data/${target}"
      VERBATIM)
    list(APPEND written ${game_data_dir}/${target})
  endforeach()
  set(game_content ${game_content} ${written} PARENT_SCOPE)
endfunction()
game_convert(desc dgo dgomake)
game_convert(eff dat efmake)
game_convert(music ogg musicmake)

file(GLOB_RECURSE game_groups CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/data ${CMAKE_SOURCE_DIR}/data/*.prp)
foreach(group ${game_groups})
  add_custom_command(
    OUTPUT ${game_data_dir}/${group}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/${group} ${game_data_dir}/${group}
    DEPENDS ${CMAKE_SOURCE_DIR}/data/${group}
    VERBATIM)
  list(APPEND game_content ${game_data_dir}/${group})
endforeach()

# name, pitch in Hz, length in ms. Each group's sound has a tone of its own, and none is a tone
# of the music (its drone is 220 Hz): tests find each in the mixed output.
set(game_sounds "tz/se/tick 1760 60" "tz/se/chime 660 600" "tz/se/tock 1175 80" "tz/se/swing 330 90")
foreach(sound ${game_sounds})
  separate_arguments(sound)
  list(GET sound 0 name)
  list(GET sound 1 hz)
  list(GET sound 2 ms)
  get_filename_component(sound_dir ${game_data_dir}/${name}.wav DIRECTORY)
  add_custom_command(
    OUTPUT ${game_data_dir}/${name}.wav
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sound_dir}
    COMMAND $<TARGET_FILE:tonemake> ${game_data_dir}/${name}.wav ${hz} ${ms}
    DEPENDS tonemake
    COMMENT "Writing data/${name}.wav"
    VERBATIM)
  list(APPEND game_content ${game_data_dir}/${name}.wav)
endforeach()

# The overlay's images: name, width, height, grey edge in texels.
add_executable(imagemake ${CMAKE_SOURCE_DIR}/data/imagemake.cpp)
set(game_images "tz/sys/guide/bar 64 8 0" "tz/sys/guide/frame 64 16 2")
foreach(image ${game_images})
  separate_arguments(image)
  list(GET image 0 name)
  list(GET image 1 w)
  list(GET image 2 h)
  list(GET image 3 edge)
  get_filename_component(image_dir ${game_data_dir}/${name}.bmp DIRECTORY)
  add_custom_command(
    OUTPUT ${game_data_dir}/${name}.bmp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${image_dir}
    COMMAND $<TARGET_FILE:imagemake> ${game_data_dir}/${name}.bmp ${w} ${h} ${edge}
    DEPENDS imagemake
    COMMENT "Writing data/${name}.bmp"
    VERBATIM)
  list(APPEND game_content ${game_data_dir}/${name}.bmp)
endforeach()

add_custom_target(game_content ALL DEPENDS ${game_content})
add_dependencies(game game_content)

# "res.dat" beside the executable: everything the game reads from its data folder (the
# compiled scripts, the shader archive and the content above), so the run folder needs
# nothing else. The pack takes the files these rules write, named in a list, and nothing else
# of the folder: not the executable, and not what an earlier build wrote for a source removed
# since (such a file stays in the folder). The list is rewritten only when it changes.
set(game_pack ${game_data_dir}/res.dat)
set(game_pack_files)
foreach(file ${game_content} ${game_compiled} ${ENGINE_RENDERER_ARCHIVE})
  file(RELATIVE_PATH name ${game_data_dir} ${file})
  list(APPEND game_pack_files ${name})
endforeach()
list(SORT game_pack_files)
string(REPLACE ";" "\n" game_pack_lines "${game_pack_files}")
set(GAME_PACK_LIST ${CMAKE_BINARY_DIR}/game_pack_files.txt CACHE INTERNAL "the files packed into res.dat")
file(GENERATE OUTPUT ${GAME_PACK_LIST} CONTENT "${game_pack_lines}\n")
add_custom_command(
  OUTPUT ${game_pack}
  COMMAND $<TARGET_FILE:packres> ${game_data_dir} ${game_pack} --list ${GAME_PACK_LIST}
  DEPENDS packres ${GAME_PACK_LIST} ${game_content} ${game_compiled} ${ENGINE_RENDERER_ARCHIVE}
  COMMENT "Packing res.dat"
  VERBATIM)
add_custom_target(game_pack ALL DEPENDS ${game_pack})
add_dependencies(game_pack game_content renderer_archive)
if(TARGET game_data)
  add_dependencies(game_pack game_data)
endif()
add_dependencies(game game_pack)
