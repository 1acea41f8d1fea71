# attach_resources(TARGET DEFINITION): after TARGET links, rescomp attaches
# the resources that DEFINITION states. The target links again when the
# definition or rescomp changes, so its resources never lag behind.
function(attach_resources target definition)
	add_dependencies(${target} rescomp)
	set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${definition}
		$<TARGET_FILE:rescomp>)
	add_custom_command(TARGET ${target} POST_BUILD
		COMMAND rescomp ${definition} $<TARGET_FILE:${target}>
		COMMENT "Attaching the resources of ${target}"
		VERBATIM)
endfunction()
