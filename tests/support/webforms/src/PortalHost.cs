// The test portal's process: hosts the WebForms site of the folder given on the command line
// in an ASP.NET application domain and serves it on 127.0.0.1 (a port of its own choosing,
// printed as "PORT n"). It ends when its standard input closes, so it never outlives the test
// that started it.
using System;
using System.IO;
using System.Web.Hosting;

public static class PortalHostMain
{
    public static int Main(string[] args)
    {
        if (args.Length < 1) {
            Console.Error.WriteLine("usage: PortalHost.exe SITE_FOLDER");
            return 2;
        }
        string site = Path.GetFullPath(args[0]);
        var host = (Portal.Host)ApplicationHost.CreateApplicationHost(typeof(Portal.Host), "/", site);
        int port = host.Start();
        Console.Out.WriteLine("PORT " + port);
        Console.Out.Flush();
        // Parent gone (or it closed our input): stop.
        try {
            while (Console.In.Read() >= 0) { }
        } catch (IOException) { }
        host.Stop();
        return 0;
    }
}
