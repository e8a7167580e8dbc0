# Makes a model package the way a content author would: modelled and exported by Blender's own
# FBX exporter, with image textures named by the package suffix conventions.
# Run by hand (not by `holostage pack`): blender -b --factory-startup --python make_monkey.py
# It writes monkey/Monkey.fbx and its pictures beside this script; pack zips them as they are.
import os
import bpy

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "monkey")
os.makedirs(out, exist_ok=True)
bpy.ops.wm.read_factory_settings(use_empty=True)


def picture(name, size, shade):
    img = bpy.data.images.new(name, size, size, alpha=True)
    px = []
    for y in range(size):
        for x in range(size):
            px.extend(shade(x / size, y / size))
    img.pixels = px
    img.filepath_raw = os.path.join(out, name + ".png")
    img.file_format = "PNG"
    img.save()
    return img


def material(name, base, normal=None):
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    nodes, links = mat.node_tree.nodes, mat.node_tree.links
    bsdf = nodes["Principled BSDF"]
    tex = nodes.new("ShaderNodeTexImage")
    tex.image = base
    links.new(tex.outputs["Color"], bsdf.inputs["Base Color"])
    if normal is not None:
        ntex = nodes.new("ShaderNodeTexImage")
        ntex.image = normal
        ntex.image.colorspace_settings.name = "Non-Color"
        nmap = nodes.new("ShaderNodeNormalMap")
        links.new(ntex.outputs["Color"], nmap.inputs["Color"])
        links.new(nmap.outputs["Normal"], bsdf.inputs["Normal"])
    return mat


fur = picture("Suzanne_D", 256, lambda u, v: (0.55 + 0.4 * u, 0.3 + 0.3 * v, 0.12, 1.0))
bumps = picture("Suzanne_N", 128, lambda u, v: (0.5 + 0.25 * ((u * 8) % 1 - 0.5), 0.5 + 0.25 * ((v * 8) % 1 - 0.5), 1.0, 1.0))
wood = picture("Stand_D", 128, lambda u, v: (0.35 + 0.15 * ((u * 12) % 1), 0.2, 0.1, 1.0))

bpy.ops.mesh.primitive_monkey_add(size=1.6, location=(0, 0, 1.15))
head = bpy.context.active_object
head.name = "Suzanne"
bpy.ops.object.shade_smooth()
head.data.materials.append(material("Fur", fur, bumps))

bpy.ops.mesh.primitive_cylinder_add(radius=0.7, depth=0.3, location=(0, 0, 0.15))
stand = bpy.context.active_object
stand.name = "Stand"
stand.data.materials.append(material("Wood", wood))

bpy.ops.mesh.primitive_uv_sphere_add(radius=1.25, location=(0, 0, 1.15))
dome = bpy.context.active_object
dome.name = "Domeboli"
bpy.ops.object.shade_smooth()
glass = bpy.data.materials.new("Glass")
glass.use_nodes = True
glass.blend_method = "BLEND"
glass.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (0.8, 0.9, 1.0, 1.0)
glass.node_tree.nodes["Principled BSDF"].inputs["Alpha"].default_value = 0.25
dome.data.materials.append(glass)

bpy.ops.export_scene.fbx(filepath=os.path.join(out, "Monkey.fbx"), path_mode="STRIP",
                         use_selection=False, apply_unit_scale=True, bake_space_transform=False)
