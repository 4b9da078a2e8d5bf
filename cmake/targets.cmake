# kiv_targets_below(<dir> <out>): the targets that <dir> and the directories below it define,
# leaving out directories excluded from the default build (third-party code built only for
# what links it).
function(kiv_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    get_property(excluded DIRECTORY ${subdir} PROPERTY EXCLUDE_FROM_ALL)
    if(NOT excluded)
      kiv_targets_below(${subdir} below)
      list(APPEND found ${below})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
